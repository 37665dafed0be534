#pragma once

#include "views/screen/BoundAction.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>
#include <vector>

namespace Tarnivex::Views {

// The hand-over and invitation functions that a screen view's transfer menu offers for its request. A
// colleague is the workspace's colleague row (seen here as a QObject), read by its "label" property; a
// function that is not offered is absent.
struct ScreenTransferActions {
    using Colleagues = std::pair<std::vector<QObject*>, std::optional<QString>>;
    using Text = BoundAction<std::optional<QString>()>;
    using Outcome = BoundAction<QCoro::Task<QString>()>;
    using ColleagueOutcome = BoundAction<QCoro::Task<QString>(QObject*)>;

    BoundAction<QCoro::Task<Colleagues>()> LoadColleagues;
    ColleagueOutcome Offer;
    Text PendingLabel;
    Outcome Cancel;
    ColleagueOutcome Invite;
    Text Guest;
    Outcome RemoveGuest;
    Text LeavingGuest;

    bool operator==(const ScreenTransferActions& other) const = default;
    QString ToString() const;
};

} // namespace Tarnivex::Views
