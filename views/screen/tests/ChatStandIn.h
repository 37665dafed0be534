/*
 * Keeps a chat's state in public fields that the getters read back, so a test steers a view by
 * changing a field and checks the view by reading what it called. State goes in through Set, which
 * writes the field and then emits the change signals that make bound views read the getters again.
 * Calls from the view come back as words in one shared list, where their order across different
 * methods can be compared. Command runs are counted apart from that list.
 */
#pragma once
// A stand-in for the request's chat: its microphone and camera commands and states, the unread count and the
// customer's camera as plain fields the test sets, and what the view tells it, recorded in order. It makes
// a plain item for the chat panel and the customer's camera, named "ChatStandInView" and
// "ChatStandInCamera".
#include "views/screen/ScreenChat.h"

#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace Kestova::Testing::Views {

class ChatStandIn final : public Tarnivex::Views::ScreenChat {
    Q_OBJECT

public:
    Tarnivex::Core::Command* ToggleMicrophoneCommand() const override { return &toggleMicrophone; }
    Tarnivex::Core::Command* ToggleCameraCommand() const override { return &toggleCamera; }
    bool HasVoice() const override { return hasVoice; }
    bool IsMicrophoneOn() const override { return isMicrophoneOn; }
    QString MicrophoneTip() const override { return microphoneTip; }
    QString MicrophoneIcon() const override { return microphoneIcon; }
    bool IsCameraOn() const override { return isCameraOn; }
    QString CameraTip() const override { return cameraTip; }
    QString CameraIcon() const override { return cameraIcon; }
    bool IsClientCameraOn() const override { return isClientCameraOn; }
    // Both unread getters derive from one number: 3 gives true and "3", while 0 gives false and
    // the label "0", not an empty one.
    bool HasUnread() const override { return unread > 0; }
    QString UnreadLabel() const override { return QString::number(unread); }

    void ViewOpened() override { told << QStringLiteral("opened"); }
    void ViewClosed() override { told << QStringLiteral("closed"); }
    void MicrophoneShown() override { told << QStringLiteral("microphone"); }
    void MicrophoneHidden() override { told << QStringLiteral("no microphone"); }
    void ScreenShown(bool shown) override
    {
        told << (shown ? QStringLiteral("screen") : QStringLiteral("no screen"));
    }
    void ClearUnread() override
    {
        // Recorded before Set emits, so whatever a slot adds to the list in response comes after
        // "read".
        told << QStringLiteral("read");
        Set("unread", 0);
    }
    void Attach(const Engine&) override { told << QStringLiteral("attach"); }
    void Detach(const Engine&) override { told << QStringLiteral("detach"); }

    QQuickItem* CreateChatView(QQmlEngine&, QQuickItem* parent) override
    {
        return Made(parent, QStringLiteral("ChatStandInView"));
    }
    QQuickItem* CreateClientCameraView(QQuickItem* parent) override
    {
        return Made(parent, QStringLiteral("ChatStandInCamera"));
    }

    // Sets a field by its name and tells the view.
    void Set(const char* name, const QVariant& value)
    {
        // As a QByteArray the name is compared by its characters; two const char pointers would be
        // compared by address.
        const QByteArray field(name);
        // A name without a branch, such as "microphoneTip", changes no field, yet the signals
        // below still go out.
        if (field == "hasVoice")
            hasVoice = value.toBool();
        else if (field == "isMicrophoneOn")
            isMicrophoneOn = value.toBool();
        else if (field == "isCameraOn")
            isCameraOn = value.toBool();
        else if (field == "isClientCameraOn")
            isClientCameraOn = value.toBool();
        else if (field == "unread")
            unread = value.toInt();
        // Emitted after the write, so a directly connected slot reads the new value. All four go
        // out whichever field was set and even if its value stayed the same, so one signal does
        // not prove that its own state changed.
        Q_EMIT microphoneChanged();
        Q_EMIT cameraChanged();
        Q_EMIT clientCameraChanged();
        Q_EMIT unreadChanged();
    }

    QStringList told;
    int microphoneToggles = 0;
    int cameraToggles = 0;
    // Mutable because the const getters hand out non-const pointers to the commands.
    mutable Tarnivex::Core::Command toggleMicrophone{[this] { ++microphoneToggles; }, this};
    mutable Tarnivex::Core::Command toggleCamera{[this] { ++cameraToggles; }, this};
    bool hasVoice = false;
    bool isMicrophoneOn = false;
    // Tips and icons do not follow the on and off fields: after isMicrophoneOn becomes true this
    // text is still the same.
    QString microphoneTip = QStringLiteral("Turn on my microphone");
    QString microphoneIcon = QStringLiteral("micro");
    bool isCameraOn = false;
    QString cameraTip = QStringLiteral("Turn on my camera");
    QString cameraIcon = QStringLiteral("camera");
    bool isClientCameraOn = false;
    int unread = 0;

private:
    static QQuickItem* Made(QQuickItem* parent, const QString& name)
    {
        // The parent given here owns the item and shows it; with a null parent the caller must
        // delete it. Each call makes a new item.
        auto* item = new QQuickItem(parent);
        item->setObjectName(name);
        return item;
    }
};

} // namespace Kestova::Testing::Views
