#include "VoiceLink.h"

#include "media/audio/SoundFaultTrace.h"
#include "protocols/VoiceProtocol.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent>

#include <new>

namespace Tarnivex::Session {

using Contracts::Voice::VoiceProtocol;
using Media::Video::CameraCall;
using Transport::FileLinkPeer;

namespace {

// {"v":1,"t":"mic","on":1} and the like, with room for members a later agent may add.
constexpr qsizetype MaxStateMessage = 1024;

std::span<const std::uint8_t> BytesOf(const QByteArray& data)
{
    return {reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())};
}

} // namespace

VoiceLink::VoiceLink(std::shared_ptr<FileLinkPeer> peer, VoiceCall::Streams streams, CameraParts camera)
    : peer_(std::move(peer))
{
    // The peer outlives nothing here: a frame the track cannot take is dropped.
    std::weak_ptr<FileLinkPeer> weakPeer = peer_;
    call_ = std::make_shared<VoiceCall>(
        [weakPeer](std::span<const std::uint8_t> frame, std::int64_t position) {
            if (const auto alive = weakPeer.lock())
                (void)alive->SendVoice(frame, static_cast<std::uint32_t>(position));
        },
        std::move(streams));

    std::weak_ptr<VoiceCall> weakCall = call_;
    microphone_ = std::make_unique<DeviceSwitch>([weakCall, weakPeer](bool wanted) {
        const auto call = weakCall.lock();
        const bool state = call ? call->SetMicrophone(wanted) : false;
        if (const auto alive = weakPeer.lock())
            (void)alive->SendMicrophoneState(state);
        return state;
    });

    // The call's handlers may outlive the link: the trace goes with them.
    call_->OnFaulted([faults = std::make_shared<Media::SoundFaultTrace>(u"Discussion vocale : "_qs)](
                         const std::exception_ptr& failure) { (void)faults->Report(failure); });
    call_->OnMicrophoneFaulted([this, gate = gate_](const std::exception_ptr& failure) {
        std::shared_lock open(gate->Mutex);
        if (gate->Closed)
            return;
        if (microphone_->Fail())
            MicrophoneFailed.Raise(*this, DeviceSwitch::DescribeMicrophone(failure));
    });

    voiceSubscription_ =
        peer_->VoiceReceived.Subscribe([weakCall](auto&, const Transport::ReceivedFrame& frame) {
            if (const auto call = weakCall.lock())
                call->Receive(BytesOf(frame.Data), frame.RtpTimestamp);
        });
    if (peer_->HasCamera())
        WireCamera(std::move(camera));
    messageSubscription_ = peer_->MessageReceived.Subscribe(
        [this, gate = gate_](auto&, const Transport::DataChannelMessage& message) {
            std::shared_lock open(gate->Mutex);
            if (!gate->Closed)
                OnVoiceMessage(message);
        });
}

void VoiceLink::WireCamera(CameraParts parts)
{
    std::weak_ptr<FileLinkPeer> weakPeer = peer_;
    Media::Video::CameraCallEvents events;
    events.Faulted = [this, gate = gate_](const std::exception_ptr& failure) {
        std::shared_lock open(gate->Mutex);
        if (gate->Closed)
            return;
        if (cameraSwitch_->Fail())
            CameraFailed.Raise(*this, DeviceSwitch::DescribeCamera(failure));
    };
    events.LocalImage = [this, gate = gate_](const Media::DecodedImage& image) {
        std::shared_lock open(gate->Mutex);
        if (!gate->Closed)
            CameraImage.Raise(*this, image);
    };
    events.RemoteImage = [this, gate = gate_](const Media::DecodedImage& image) {
        std::shared_lock open(gate->Mutex);
        if (!gate->Closed)
            ClientCameraImage.Raise(*this, image);
    };
    camera_ = std::make_shared<CameraCall>(
        [weakPeer, origin = std::make_shared<std::atomic<std::int64_t>>(-1)](
            const QByteArray& unit, std::chrono::nanoseconds captured) {
            // Capture times count from the call's first unit: the track's timestamps then start at its
            // base, as the binding's sending tracks expect (a first timestamp far from the base holds the
            // pictures back), and the receiver sees the same 90 kHz spacing.
            std::int64_t first = -1;
            if (!origin->compare_exchange_strong(first, captured.count()))
                captured -= std::chrono::nanoseconds(first);
            else
                captured = std::chrono::nanoseconds(0);
            // A unit the track cannot take is dropped.
            if (const auto alive = weakPeer.lock())
                (void)alive->SendCamera(BytesOf(unit), captured.count() / 100);
        },
        [weakPeer] {
            if (const auto alive = weakPeer.lock())
                alive->RequestCameraKeyFrame();
        },
        std::move(events), std::move(parts.Open), std::move(parts.Encoder), std::move(parts.Decoder));
    std::weak_ptr<CameraCall> weakCamera = camera_;
    cameraSwitch_ = std::make_unique<DeviceSwitch>([this, gate = gate_, weakCamera, weakPeer](bool wanted) {
        return ApplyCamera(this, gate, weakCamera, weakPeer, wanted);
    });

    cameraSubscription_ =
        peer_->CameraReceived.Subscribe([weakCamera](auto&, const Transport::ReceivedFrame& frame) {
            if (const auto camera = weakCamera.lock())
                (void)camera->Receive(frame.Data);
        });
    keyFrameSubscription_ = peer_->CameraKeyFrameRequested.Subscribe([weakCamera](auto&) {
        if (const auto camera = weakCamera.lock())
            camera->RequestKeyFrame();
    });
}

// On the thread pool, one switch after another; a switch still queued when the link goes finds the call
// disposed or gone, and touches the link only inside the gate. The camera's opening may block for seconds:
// it runs outside the gate.
bool VoiceLink::ApplyCamera(VoiceLink* self, const std::shared_ptr<Gate>& gate,
                            const std::weak_ptr<CameraCall>& weakCamera,
                            const std::weak_ptr<FileLinkPeer>& weakPeer, bool wanted)
{
    bool state = false;
    try {
        if (const auto camera = weakCamera.lock())
            state = camera->SetCamera(wanted);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        state = false;
        const QString text = DeviceSwitch::DescribeCamera(std::current_exception());
        std::shared_lock open(gate->Mutex);
        if (!gate->Closed)
            self->CameraFailed.Raise(*self, text);
    }
    if (const auto peer = weakPeer.lock())
        (void)peer->SendCameraState(state);
    return state;
}

VoiceLink::~VoiceLink()
{
    Dispose();
}

QFuture<bool> VoiceLink::SetCameraAsync(bool on)
{
    if (!cameraSwitch_ || disposed_.load())
        return QtFuture::makeReadyFuture(false);
    return cameraSwitch_->SetAsync(on);
}

// On the binding's callback thread, which every peer of the process shares: a message is read once, and only
// when it is no larger than a state message can be.
void VoiceLink::OnVoiceMessage(const Transport::DataChannelMessage& message)
{
    if (message.Label != QLatin1String("voice") || message.Data.size() > MaxStateMessage)
        return;
    QString type;
    bool on = false;
    if (!VoiceProtocol::TryParseAnyState(message.Data, type, on))
        return;
    if (type == QLatin1String("mic")) {
        // A repeated state (and a first "off") raises nothing.
        if (clientMicrophoneOn_.exchange(on) != on)
            ClientMicrophoneChanged.Raise(*this, on);
        return;
    }
    if (camera_ && type == QLatin1String("cam")) {
        if (clientCameraOn_.exchange(on) == on)
            return;
        // The end user's camera went off: its next picture starts from a key frame with a new decoder.
        if (!on)
            camera_->ResetRemote();
        ClientCameraChanged.Raise(*this, on);
    }
}

void VoiceLink::Dispose()
{
    if (disposed_.exchange(true))
        return;
    {
        // Waits for the callbacks under way; later ones find the link closed.
        std::unique_lock close(gate_->Mutex);
        gate_->Closed = true;
    }
    voiceSubscription_.Reset();
    messageSubscription_.Reset();
    if (camera_) {
        cameraSubscription_.Reset();
        keyFrameSubscription_.Reset();
        camera_->Dispose();
    }
    call_->Dispose();
}

QCoro::Task<void> VoiceLink::DisposeAsync(std::shared_ptr<VoiceLink> link)
{
    QFuture<void> disposed = QtConcurrent::run([link] { link->Dispose(); });
    co_await disposed;
}

} // namespace Tarnivex::Session
