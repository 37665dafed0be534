/*
 * Runs both directions of a voice call: the microphone capture is given the send function, and
 * received Opus frames go through a receiver into a playback buffer shared with the player. Each
 * stream opens on demand, the capture on SetMicrophone(true) and the player on the first received
 * frame. One mutex guards the streams and the disposed flag, another the fault handlers; once
 * disposed, the call opens no stream again.
 */
#include "VoiceCall.h"

#include "core/Errors.h"
#include "core/Trace.h"
#include "media/audio/OpusAudioDecoder.h"
#include "media/audio/OpusReceiver.h"
#include "media/audio/PlaybackBuffer.h"

namespace Tarnivex::Session {

VoiceCall::Streams VoiceCall::Streams::Default()
{
    return {[](Media::PulseAudioCapture::FrameSender sender, Media::AudioFaultHandler faulted) {
                return Media::AudioPlayers::CreateMicrophone(std::move(sender), std::move(faulted));
            },
            [](std::shared_ptr<Media::PlaybackBuffer> buffer, Media::AudioFaultHandler faulted) {
                return Media::AudioPlayers::Create(std::move(buffer), std::move(faulted));
            }};
}

VoiceCall::VoiceCall(Send send, Streams streams) : send_(std::move(send)), streams_(std::move(streams))
{
    if (!send_)
        throw Core::ArgumentError("send");
}

VoiceCall::~VoiceCall()
{
    Dispose();
}

std::shared_ptr<VoiceCall> VoiceCall::OverTrack(IVoiceTrack& track, Streams streams)
{
    // The track is held by reference and must outlive the sending. Positions wrap to 32 bits:
    // 4294968256 (2^32 + 960) goes out as 960.
    auto call = std::make_shared<VoiceCall>(
        [&track](std::span<const std::uint8_t> frame, std::int64_t position) {
            (void)track.SendVoice(frame, static_cast<std::uint32_t>(position));
        },
        std::move(streams));
    // Held weakly, so the track's handler does not extend the call's life; frames arriving after
    // its end are ignored.
    std::weak_ptr<VoiceCall> weak = call;
    track.OnVoiceReceived([weak](std::span<const std::uint8_t> frame, std::uint32_t timestamp) {
        if (const auto alive = weak.lock())
            alive->Receive(frame, timestamp);
    });
    return call;
}

void VoiceCall::Raise(const std::vector<Media::AudioFaultHandler>& handlers,
                      const std::exception_ptr& failure)
{
    // The handlers run from a copy, outside the lock, so one of them can register another without
    // deadlocking.
    std::vector<Media::AudioFaultHandler> copy;
    {
        std::lock_guard lock(handlersMutex_);
        copy = handlers;
    }
    for (const auto& handler : copy)
        handler(failure);
}

// Returns whether the microphone is on afterwards: a second "on" keeps the existing capture, and a
// disposed call answers false.
bool VoiceCall::SetMicrophone(bool on)
{
    std::unique_ptr<Media::IAudioCapture> stopped;
    {
        std::lock_guard lock(mutex_);
        if (disposed_)
            return false;
        if (on) {
            if (!capture_) {
                capture_ = streams_.Microphone(send_, [this](const std::exception_ptr& failure) {
                    // A microphone failure reaches both lists, a player failure only the first.
                    Raise(faulted_, failure);
                    Raise(microphoneFaulted_, failure);
                });
            }
            return true;
        }
        // Taken under the lock but stopped after it, so a frame received meanwhile does not wait
        // for the device.
        stopped = std::move(capture_);
    }
    if (stopped)
        stopped->Dispose();
    return false;
}

void VoiceCall::Receive(std::span<const std::uint8_t> opusFrame, std::uint32_t rtpTimestamp)
{
    std::lock_guard lock(mutex_);
    if (disposed_)
        return;
    // A frame that fails with one of the three errors below is traced and dropped, and the next
    // one is still tried; other exceptions reach the caller.
    try {
        if (!receiver_) {
            // The player first: when it cannot be made, nothing is left set, and the next frame tries again.
            auto buffer = std::make_shared<Media::PlaybackBuffer>();
            auto player = streams_.Player(
                buffer, [this](const std::exception_ptr& failure) { Raise(faulted_, failure); });
            player->SetVolume(1.0f);
            receiver_ =
                std::make_unique<Media::OpusReceiver>(std::make_shared<Media::OpusAudioDecoder>(), buffer);
            buffer_ = std::move(buffer);
            player_ = std::move(player);
        }
        receiver_->Receive(opusFrame, rtpTimestamp);
    } catch (const std::invalid_argument& e) {
        Core::Trace(QStringLiteral("Trame de voix écartée : ") + QString::fromStdString(e.what()));
    } catch (const Core::InvalidOperationError& e) {
        Core::Trace(QStringLiteral("Trame de voix écartée : ") + QString::fromStdString(e.what()));
    } catch (const Core::InvalidDataError& e) {
        Core::Trace(QStringLiteral("Trame de voix écartée : ") + QString::fromStdString(e.what()));
    }
}

void VoiceCall::Dispose()
{
    std::unique_ptr<Media::IAudioCapture> capture;
    std::unique_ptr<Media::IAudioPlayer> player;
    {
        std::lock_guard lock(mutex_);
        if (disposed_)
            return;
        // Set in the same locked step that empties the members, so the destructor after an
        // explicit Dispose finds nothing left to do.
        disposed_ = true;
        capture = std::move(capture_);
        player = std::move(player_);
        receiver_.reset();
        buffer_.reset();
    }
    if (capture)
        capture->Dispose();
    if (player)
        player->Dispose();
}

void VoiceCall::OnFaulted(Media::AudioFaultHandler handler)
{
    std::lock_guard lock(handlersMutex_);
    faulted_.push_back(std::move(handler));
}

void VoiceCall::OnMicrophoneFaulted(Media::AudioFaultHandler handler)
{
    std::lock_guard lock(handlersMutex_);
    microphoneFaulted_.push_back(std::move(handler));
}

} // namespace Tarnivex::Session
