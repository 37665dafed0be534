#pragma once

#include "session/ScreenViewer.h"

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

// What the opener of a screen view hands it from the support request (the members of the workspace's screen
// view request that the view's constructor takes). The chat is the request's chat session, reached by its
// properties (toggleMicrophoneCommand, isMicrophoneOn, microphoneTip, microphoneIcon, toggleCameraCommand,
// isCameraOn, cameraTip, cameraIcon, hasUnread, unreadLabel); it may be none.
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
    // An action on the remote computer; its outcome text (empty when it went through).
    using Action = std::function<QCoro::Task<QString>()>;

    QString Title;
    ViewerFactory CreateViewer;
    QPointer<QObject> Chat;
    Action Restart;
    Action Lock;
    Action SecureAttention;
    // The hand-over menu's functions; none for a request that cannot be handed over.
    std::optional<ScreenViewTransferActions> Transfer;
};

} // namespace Tarnivex::Views
