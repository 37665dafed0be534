#pragma once

#include "contracts/ComputerInfoContracts.h"
#include "session/ScreenViewer.h"
#include "views/screen/ScreenChat.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Tarnivex::Views {

// The answer to a restart of the remote computer: whether it was requested (else the confirmation stays open
// with the message under it) and the text to show.
struct ScreenRestartAnswer {
    bool Requested = false;
    QString Message;
};

// The answer to a computer-information request: the inventory, else the message to show.
struct ComputerInfoReply {
    std::optional<Contracts::ComputerInfoDto> Info;
    std::optional<QString> Error;
};

// What the opener of a screen view hands it from the support request (the members of the workspace's screen
// view request that the view's constructor takes). The chat is the request's chat (may be none).
// The hand-over functions of the request (its transfer actions, bound by the opener): a colleague is the
// workspace's colleague row, read by its "label" property. A function that is not offered is empty.
struct ScreenViewTransferActions {
    using Colleagues = std::pair<std::vector<QObject*>, std::optional<QString>>;
    using Text = std::function<std::optional<QString>()>;
    using Outcome = std::function<QCoro::Task<QString>()>;
    using ColleagueOutcome = std::function<QCoro::Task<QString>(QObject*)>;

    std::function<QCoro::Task<Colleagues>()> LoadColleagues;
    ColleagueOutcome Offer;
    Text PendingLabel;
    Outcome Cancel;
    ColleagueOutcome Invite;
    Text Guest;
    Outcome RemoveGuest;
    Text LeavingGuest;
};

struct ScreenViewRequestMembers {
    using ViewerFactory = std::function<std::shared_ptr<Session::ScreenViewer>()>;
    // An action on the remote computer; the notice it answers (empty: nothing to show).
    using Action = std::function<QCoro::Task<QString>()>;
    using RestartAction = std::function<QCoro::Task<ScreenRestartAnswer>()>;
    using ComputerInfoLoader = std::function<QCoro::Task<ComputerInfoReply>()>;

    QString Title;
    ViewerFactory CreateViewer;
    std::shared_ptr<ScreenChat> Chat;
    RestartAction Restart;
    Action Lock;
    Action SecureAttention;
    // The hand-over menu's functions; none for a request that cannot be handed over.
    std::optional<ScreenViewTransferActions> Transfer;
};

} // namespace Tarnivex::Views
