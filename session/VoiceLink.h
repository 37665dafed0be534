#pragma once

#include "DeviceSwitch.h"
#include "VoiceCall.h"

#include "transport/rtc/FileLinkPeer.h"

#include <QFuture>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Tarnivex::Session {

// The voice part of an open file link: the technician's microphone out and the end user's voice in over the
// peer's Opus tracks, the microphone switch with its failure texts, and the end user's microphone and camera
// states as the "voice" channel reports them. Created by the file link when its connected peer carries
// voice; the file link disposes it when the connection ends.
class VoiceLink {
public:
    using StateHandler = std::function<void(VoiceLink& sender, bool on)>;
    using TextHandler = std::function<void(VoiceLink& sender, const QString& text)>;

    explicit VoiceLink(std::shared_ptr<Transport::FileLinkPeer> peer,
                       VoiceCall::Streams streams = VoiceCall::Streams::Default());
    ~VoiceLink();
    VoiceLink(const VoiceLink&) = delete;
    VoiceLink& operator=(const VoiceLink&) = delete;

    // The technician's microphone: SetAsync switches it and sends its actual state on "voice".
    DeviceSwitch& Microphone() { return *microphone_; }
    // No camera call on this link: completes with false at once.
    QFuture<bool> SetCameraAsync(bool on);

    bool ClientMicrophoneOn() const { return clientMicrophoneOn_.load(); }
    bool ClientCameraOn() const { return clientCameraOn_.load(); }
    const std::shared_ptr<Transport::FileLinkPeer>& Peer() const { return peer_; }

    // Raised on the peer's threads (states) and on the microphone's capture thread (failure text). Subscribe
    // before the link goes to work, that is inside the file link's VoiceOpened.
    void OnClientMicrophoneChanged(StateHandler handler);
    void OnClientCameraChanged(StateHandler handler);
    void OnMicrophoneFailed(TextHandler handler);

    // Stops the microphone and the playback, once.
    void Dispose();

private:
    void OnVoiceMessage(const Transport::DataChannelMessage& message);
    template <typename Handler, typename Arg>
    void Raise(const std::vector<Handler>& handlers, const Arg& arg);

    std::shared_ptr<Transport::FileLinkPeer> peer_;
    std::shared_ptr<VoiceCall> call_;
    std::unique_ptr<DeviceSwitch> microphone_;
    std::atomic<bool> clientMicrophoneOn_{false};
    std::atomic<bool> clientCameraOn_{false};
    int voiceSubscription_ = 0;
    int messageSubscription_ = 0;
    std::atomic<bool> disposed_{false};

    std::mutex handlersMutex_;
    std::vector<StateHandler> clientMicrophoneChanged_;
    std::vector<StateHandler> clientCameraChanged_;
    std::vector<TextHandler> microphoneFailed_;
};

} // namespace Tarnivex::Session
