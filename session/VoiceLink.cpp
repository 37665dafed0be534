#include "VoiceLink.h"

#include "core/Trace.h"
#include "transport/files/VoiceProtocol.h"

#include <QtConcurrent>

namespace Tarnivex::Session {

using Transport::FileLinkPeer;
using Transport::Files::VoiceProtocol;

namespace {

QString MessageOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QString();
    }
}

} // namespace

VoiceLink::VoiceLink(std::shared_ptr<FileLinkPeer> peer, VoiceCall::Streams streams) : peer_(std::move(peer))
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

    call_->OnFaulted([](const std::exception_ptr& failure) {
        Core::Trace(u"Discussion vocale : "_qs + MessageOf(failure));
    });
    call_->OnMicrophoneFaulted([this](const std::exception_ptr& failure) {
        if (disposed_.load())
            return;
        if (microphone_->Fail())
            Raise(microphoneFailed_, DeviceSwitch::DescribeMicrophone(failure));
    });

    voiceSubscription_ =
        peer_->VoiceReceived.Subscribe([weakCall](auto&, const Transport::ReceivedFrame& frame) {
            if (const auto call = weakCall.lock())
                call->Receive(std::span(reinterpret_cast<const std::uint8_t*>(frame.Data.constData()),
                                        static_cast<std::size_t>(frame.Data.size())),
                              frame.RtpTimestamp);
        });
    messageSubscription_ = peer_->MessageReceived.Subscribe(
        [this](auto&, const Transport::DataChannelMessage& message) { OnVoiceMessage(message); });
}

VoiceLink::~VoiceLink()
{
    Dispose();
}

QFuture<bool> VoiceLink::SetCameraAsync(bool)
{
    return QtFuture::makeReadyFuture(false);
}

void VoiceLink::OnClientMicrophoneChanged(StateHandler handler)
{
    std::lock_guard lock(handlersMutex_);
    clientMicrophoneChanged_.push_back(std::move(handler));
}

void VoiceLink::OnClientCameraChanged(StateHandler handler)
{
    std::lock_guard lock(handlersMutex_);
    clientCameraChanged_.push_back(std::move(handler));
}

void VoiceLink::OnMicrophoneFailed(TextHandler handler)
{
    std::lock_guard lock(handlersMutex_);
    microphoneFailed_.push_back(std::move(handler));
}

void VoiceLink::OnVoiceMessage(const Transport::DataChannelMessage& message)
{
    if (message.Label != QLatin1String("voice") || disposed_.load())
        return;
    bool on = false;
    if (VoiceProtocol::TryParseState(message.Data, QStringLiteral("mic"), on)) {
        // A repeated state (and a first "off") raises nothing.
        if (clientMicrophoneOn_.exchange(on) != on)
            Raise(clientMicrophoneChanged_, on);
        return;
    }
    // "cam" states matter only to a camera call, which this link does not carry.
}

template <typename Handler, typename Arg>
void VoiceLink::Raise(const std::vector<Handler>& handlers, const Arg& arg)
{
    std::vector<Handler> copy;
    {
        std::lock_guard lock(handlersMutex_);
        copy = handlers;
    }
    for (const auto& handler : copy) {
        try {
            handler(*this, arg);
        } catch (...) {
        }
    }
}

void VoiceLink::Dispose()
{
    if (disposed_.exchange(true))
        return;
    peer_->VoiceReceived.Unsubscribe(voiceSubscription_);
    peer_->MessageReceived.Unsubscribe(messageSubscription_);
    call_->Dispose();
}

} // namespace Tarnivex::Session
