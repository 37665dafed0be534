#pragma once

#include "BoundAction.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace Tarnivex::Workspace {

// The hand-over and invitation functions that a screen view's transfer menu offers for its request. A
// colleague is the TransferColleagueViewModel of the hand-over part (seen here as a QObject); a function
// that the panel does not offer yet is absent.
struct ScreenTransferActions {
    using Colleagues = std::pair<std::vector<QObject*>, std::optional<QString>>;

    BoundAction<QCoro::Task<Colleagues>()> LoadColleagues;
    BoundAction<QCoro::Task<QString>(QObject*)> Offer;
    BoundAction<std::optional<QString>()> PendingLabel;
    BoundAction<QCoro::Task<QString>()> Cancel;
    BoundAction<QCoro::Task<QString>(QObject*)> Invite;
    BoundAction<std::optional<QString>()> Guest;
    BoundAction<QCoro::Task<QString>()> RemoveGuest;
    BoundAction<std::optional<QString>()> LeavingGuest;

    bool operator==(const ScreenTransferActions& other) const = default;
    QString ToString() const;
};

} // namespace Tarnivex::Workspace
