#pragma once

#include "DeviceSwitch.h"
#include "VoiceCall.h"

#include "media/camera/CameraCall.h"
#include "media/video/DecodedImage.h"
#include "transport/rtc/FileLinkPeer.h"

#include <QFuture>
#include <QString>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace Tarnivex::Session {

// The voice and camera part of an open file link: the technician's microphone out and the end user's voice
// in over the peer's Opus tracks; with camera tracks, the camera call (our camera out, the end user's camera
// in); the two device switches with their failure texts, and the end user's microphone and camera states as
// the "voice" channel reports them. Created by the file link when its connected peer carries voice; the file
// link disposes it when the connection ends.
class VoiceLink {
public:
    // The camera opener, encoder and decoder factories of the camera call; empty members use the system's
    // camera, OpenH264 and the decoding library.
    struct CameraParts {
        Media::Video::CameraCall::OpenCamera Open;
        Media::Video::CameraCall::CreateEncoder Encoder;
        Media::Video::CameraCall::CreateDecoder Decoder;
    };

    explicit VoiceLink(std::shared_ptr<Transport::FileLinkPeer> peer,
                       VoiceCall::Streams streams = VoiceCall::Streams::Default(), CameraParts camera = {});
    ~VoiceLink();
    VoiceLink(const VoiceLink&) = delete;
    VoiceLink& operator=(const VoiceLink&) = delete;

    // The technician's microphone: SetAsync switches it and sends its actual state on "voice".
    DeviceSwitch& Microphone() { return *microphone_; }
    // Switches the technician's camera and sends its actual state ("cam") on "voice"; without camera tracks
    // an already completed task with false.
    QFuture<bool> SetCameraAsync(bool on);
    // The camera call, only when the peer has camera tracks; the chat sets its sharing flag.
    Media::Video::CameraCall* Camera() { return camera_.get(); }

    bool ClientMicrophoneOn() const { return clientMicrophoneOn_.load(); }
    bool ClientCameraOn() const { return clientCameraOn_.load(); }
    const std::shared_ptr<Transport::FileLinkPeer>& Peer() const { return peer_; }

    // Raised on the peer's threads (states), on the microphone's capture thread (its failure text), on the
    // camera's capture thread, the thread pool or the camera call's threads (camera failure text), on the
    // capture thread (our preview) and on the camera call's decode thread (the end user's picture). An image
    // refers to a reused buffer: copy it before returning. Subscribe inside the file link's VoiceOpened.
    Core::Event<VoiceLink&, bool> ClientMicrophoneChanged;
    Core::Event<VoiceLink&, bool> ClientCameraChanged;
    Core::Event<VoiceLink&, const QString&> MicrophoneFailed;
    Core::Event<VoiceLink&, const QString&> CameraFailed;
    Core::Event<VoiceLink&, const Media::DecodedImage&> CameraImage;
    Core::Event<VoiceLink&, const Media::DecodedImage&> ClientCameraImage;

    // Disposes the camera call (when there is one), then stops the microphone and the playback; once. It
    // waits for a camera switch under way and for the call's threads (seconds): never on the UI thread.
    void Dispose();
    // Dispose on the thread pool; completes on the caller's thread once it has ended. The link stays alive
    // until then, whoever else lets go of it.
    static QCoro::Task<void> DisposeAsync(std::shared_ptr<VoiceLink> link);

private:
    // Closed at disposal; every callback of the peer, the calls and the switches holds it shared while it
    // touches the link, so that none runs on a link that is gone.
    struct Gate {
        std::shared_mutex Mutex;
        bool Closed = false;
    };

    void WireCamera(CameraParts parts);
    static bool ApplyCamera(VoiceLink* self, const std::shared_ptr<Gate>& gate,
                            const std::weak_ptr<Media::Video::CameraCall>& camera,
                            const std::weak_ptr<Transport::FileLinkPeer>& peer, bool wanted);
    void OnVoiceMessage(const Transport::DataChannelMessage& message);

    std::shared_ptr<Transport::FileLinkPeer> peer_;
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    std::shared_ptr<VoiceCall> call_;
    std::unique_ptr<DeviceSwitch> microphone_;
    std::shared_ptr<Media::Video::CameraCall> camera_;
    std::unique_ptr<DeviceSwitch> cameraSwitch_;
    std::atomic<bool> clientMicrophoneOn_{false};
    std::atomic<bool> clientCameraOn_{false};
    std::atomic<bool> disposed_{false};

    // Last, so that they end first: no handler of the peer runs once the link is being taken apart.
    Core::Subscription voiceSubscription_;
    Core::Subscription messageSubscription_;
    Core::Subscription cameraSubscription_;
    Core::Subscription keyFrameSubscription_;
};

} // namespace Tarnivex::Session
