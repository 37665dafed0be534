#pragma once

#include "contracts/ComputerInfoContracts.h"
#include "session/ScreenViewer.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace Tarnivex::Transport::Files {
class FileTransferEngine;
}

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

// What the view tells the request's chat session: how many views show it (a shown view with its chat panel
// open counts as a reader, its microphone button as a visible one, each started view as a shown screen),
// and the screen session's file engine lent to the chat while the chat has no file link of its own (the
// chat decides, and takes back only an engine it was lent). Each may be unset.
struct ScreenChatLink {
    std::function<void()> ViewOpened;
    std::function<void()> ViewClosed;
    std::function<void()> MicrophoneShown;
    std::function<void()> MicrophoneHidden;
    std::function<void(bool shown)> ScreenShown;
    std::function<void(const std::shared_ptr<Transport::Files::FileTransferEngine>&)> Attach;
    std::function<void(const std::shared_ptr<Transport::Files::FileTransferEngine>&)> Detach;
};

// What the opener of a screen view hands it from the support request (the members of the workspace's screen
// view request that the view's constructor takes). The chat is the request's chat session, reached by its
// properties (toggleMicrophoneCommand, isMicrophoneOn, microphoneTip, microphoneIcon, toggleCameraCommand,
// isCameraOn, cameraTip, cameraIcon, hasUnread, unreadLabel); it may be none.
struct ScreenViewRequestMembers {
    using ViewerFactory = std::function<std::shared_ptr<Session::ScreenViewer>()>;
    // An action on the remote computer; the notice it answers (empty: nothing to show).
    using Action = std::function<QCoro::Task<QString>()>;
    using RestartAction = std::function<QCoro::Task<ScreenRestartAnswer>()>;
    using ComputerInfoLoader = std::function<QCoro::Task<ComputerInfoReply>()>;

    QString Title;
    ViewerFactory CreateViewer;
    QPointer<QObject> Chat;
    RestartAction Restart;
    Action Lock;
    Action SecureAttention;
    ScreenChatLink ChatLink;
};

} // namespace Tarnivex::Views
