#pragma once

#include "core/Command.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQmlEngine;
class QQuickItem;

namespace Tarnivex::Transport::Files {
class FileTransferEngine;
}

namespace Tarnivex::Views {

// The request's chat as a screen view reaches it: what its toolbar, menus and tab header show of it, what
// the view tells it (how many views show it: a shown view with its chat panel open counts as a reader, its
// microphone button as a visible one, each started view as a shown screen; the screen session's file engine
// lent while the chat has no file link of its own, the chat deciding and taking back only an engine it was
// lent), and the two views of it the view's layout holds: the whole chat in the chat panel and the
// customer's camera in the thumbnail. The workspace implements it over its chat session; a chat that has
// gone answers as an idle one. UI thread only.
class ScreenChat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The chat belongs to its support request.")
    Q_PROPERTY(Tarnivex::Core::Command* toggleMicrophoneCommand READ ToggleMicrophoneCommand NOTIFY
                   commandsChanged FINAL)
    Q_PROPERTY(
        Tarnivex::Core::Command* toggleCameraCommand READ ToggleCameraCommand NOTIFY commandsChanged FINAL)
    Q_PROPERTY(bool hasVoice READ HasVoice NOTIFY microphoneChanged FINAL)
    Q_PROPERTY(bool isMicrophoneOn READ IsMicrophoneOn NOTIFY microphoneChanged FINAL)
    Q_PROPERTY(QString microphoneTip READ MicrophoneTip NOTIFY microphoneChanged FINAL)
    Q_PROPERTY(QString microphoneIcon READ MicrophoneIcon NOTIFY microphoneChanged FINAL)
    Q_PROPERTY(bool isCameraOn READ IsCameraOn NOTIFY cameraChanged FINAL)
    Q_PROPERTY(QString cameraTip READ CameraTip NOTIFY cameraChanged FINAL)
    Q_PROPERTY(QString cameraIcon READ CameraIcon NOTIFY cameraChanged FINAL)
    Q_PROPERTY(bool isClientCameraOn READ IsClientCameraOn NOTIFY clientCameraChanged FINAL)
    Q_PROPERTY(bool hasUnread READ HasUnread NOTIFY unreadChanged FINAL)
    Q_PROPERTY(QString unreadLabel READ UnreadLabel NOTIFY unreadChanged FINAL)

public:
    using Engine = std::shared_ptr<Transport::Files::FileTransferEngine>;

    explicit ScreenChat(QObject* parent = nullptr) : QObject(parent) {}

    // None once the chat has gone.
    virtual Core::Command* ToggleMicrophoneCommand() const = 0;
    virtual Core::Command* ToggleCameraCommand() const = 0;
    virtual bool HasVoice() const = 0;
    virtual bool IsMicrophoneOn() const = 0;
    virtual QString MicrophoneTip() const = 0;
    virtual QString MicrophoneIcon() const = 0;
    virtual bool IsCameraOn() const = 0;
    virtual QString CameraTip() const = 0;
    virtual QString CameraIcon() const = 0;
    virtual bool IsClientCameraOn() const = 0;
    virtual bool HasUnread() const = 0;
    virtual QString UnreadLabel() const = 0;

    virtual void ViewOpened() = 0;
    virtual void ViewClosed() = 0;
    virtual void MicrophoneShown() = 0;
    virtual void MicrophoneHidden() = 0;
    virtual void ScreenShown(bool shown) = 0;
    // A view shows the chat now: nothing of it is unread.
    virtual void ClearUnread() = 0;
    virtual void Attach(const Engine& engine) = 0;
    virtual void Detach(const Engine& engine) = 0;

    // The chat view (messages, composer, files, microphone and camera) made inside `parent`, filling it and
    // owned by it; none when it cannot be built.
    virtual QQuickItem* CreateChatView(QQmlEngine& engine, QQuickItem* parent) = 0;
    // The customer's camera, filling `parent` uniformly and cropping the excess, owned by it; none when it
    // cannot be built.
    virtual QQuickItem* CreateClientCameraView(QQuickItem* parent) = 0;

Q_SIGNALS:
    void commandsChanged();
    void microphoneChanged();
    void cameraChanged();
    void clientCameraChanged();
    void unreadChanged();
};

} // namespace Tarnivex::Views
