#pragma once

#include "session/ScreenViewer.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace Tarnivex::Views {

// What the opener of a screen view hands it from the support request (the members of the workspace's screen
// view request that the view's constructor takes). The chat is the request's chat session, reached by its
// properties (toggleMicrophoneCommand, isMicrophoneOn, microphoneTip, microphoneIcon, toggleCameraCommand,
// isCameraOn, cameraTip, cameraIcon, hasUnread, unreadLabel); it may be none.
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
};

} // namespace Tarnivex::Views
