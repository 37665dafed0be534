#pragma once
// A stand-in for the request's chat session with the properties the screen view reads of it: the
// microphone and camera commands and states, and the unread count.
#include "core/Command.h"

#include <QObject>
#include <QString>

namespace Kestova::Testing::Views {

class ChatStandIn : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* toggleMicrophoneCommand READ ToggleMicrophone CONSTANT)
    Q_PROPERTY(bool isMicrophoneOn MEMBER isMicrophoneOn NOTIFY changed)
    Q_PROPERTY(QString microphoneTip MEMBER microphoneTip NOTIFY changed)
    Q_PROPERTY(QString microphoneIcon MEMBER microphoneIcon NOTIFY changed)
    Q_PROPERTY(QObject* toggleCameraCommand READ ToggleCamera CONSTANT)
    Q_PROPERTY(bool isCameraOn MEMBER isCameraOn NOTIFY changed)
    Q_PROPERTY(QString cameraTip MEMBER cameraTip NOTIFY changed)
    Q_PROPERTY(QString cameraIcon MEMBER cameraIcon NOTIFY changed)
    Q_PROPERTY(bool hasUnread MEMBER hasUnread NOTIFY changed)
    Q_PROPERTY(QString unreadLabel MEMBER unreadLabel NOTIFY changed)
    Q_PROPERTY(bool isClientCameraOn MEMBER isClientCameraOn NOTIFY changed)

public:
    QObject* ToggleMicrophone() { return &toggleMicrophone; }
    QObject* ToggleCamera() { return &toggleCamera; }
    void Set(const char* name, const QVariant& value) { setProperty(name, value); }

    int microphoneToggles = 0;
    int cameraToggles = 0;
    Tarnivex::Core::Command toggleMicrophone{[this] { ++microphoneToggles; }, this};
    Tarnivex::Core::Command toggleCamera{[this] { ++cameraToggles; }, this};
    bool isMicrophoneOn = false;
    QString microphoneTip = QStringLiteral("Turn on my microphone");
    QString microphoneIcon = QStringLiteral("micro");
    bool isCameraOn = false;
    QString cameraTip = QStringLiteral("Turn on my camera");
    QString cameraIcon = QStringLiteral("camera");
    bool hasUnread = false;
    QString unreadLabel;
    bool isClientCameraOn = false;

Q_SIGNALS:
    void changed();
};

} // namespace Kestova::Testing::Views
