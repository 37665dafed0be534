/*
 * Builds the chain from decoder to buffer to player when the first accepted frame arrives, and
 * feeds it each later one. Follow connects the peer's audio event to Receive, which shares one
 * mutex with the switches and with Stop. The gain is kept apart from the player, so a volume
 * chosen before any sound, or before a Stop, applies to the next player made.
 */
#include "session/ScreenSound.h"

#include "core/Errors.h"
#include "core/Trace.h"
#include "media/audio/AudioPlayers.h"
#include "media/audio/OpusAudioDecoder.h"
#include "media/audio/OpusReceiver.h"
#include "media/audio/PlaybackBuffer.h"
#include "transport/rtc/ScreenReceiverPeer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Tarnivex::Session {

namespace {

float Clamp01(double value)
{
    // NaN is tested first because clamping would let it through; it becomes silence.
    return std::isnan(value) ? 0.0f : static_cast<float>(std::clamp(value, 0.0, 1.0));
}

} // namespace

ScreenSound::ScreenSound(PlayerFactory players, TraceSink trace, std::stop_token cancelled)
    : players_(std::move(players)), trace_(std::move(trace)), cancelled_(std::move(cancelled)),
      playerFaults_(u"Lecture du son : "_qs, [this](const QString& line) { Trace(line); })
{
    if (!players_)
        players_ = [](std::shared_ptr<Media::PlaybackBuffer> buffer, Media::AudioFaultHandler faulted) {
            return Media::AudioPlayers::Create(std::move(buffer), std::move(faulted));
        };
}

ScreenSound::~ScreenSound()
{
    // Unsubscribing comes before Stop; otherwise a frame arriving in between could build a new
    // player during destruction.
    received_.Reset();
    Stop();
}

void ScreenSound::Follow(Transport::ScreenReceiverPeer& peer)
{
    received_ = peer.AudioReceived.Subscribe(
        [this](Transport::RtcPeer&, const Transport::ReceivedFrame& frame) { Receive(frame); });
}

void ScreenSound::Trace(const QString& line) const
{
    if (trace_)
        trace_(line);
    else
        Core::Trace(line);
}

void ScreenSound::Receive(const Transport::ReceivedFrame& frame)
{
    // Held through the decode and the catch blocks, so Stop cannot take the receiver away in the
    // middle of a frame. The trace sink runs under it too and must not call back into this
    // object's locking methods.
    std::lock_guard lock(mutex_);
    if (!audio_ || cancelled_.stop_requested())
        return;
    try {
        // The decoder is kept when the player then fails, so the retry on the next frame reuses
        // it.
        if (!decoder_)
            decoder_ = std::make_shared<Media::OpusAudioDecoder>();
        if (!buffer_) {
            // The player first: when it cannot be made, nothing is left set, and the next frame tries again.
            auto buffer = std::make_shared<Media::PlaybackBuffer>();
            // The player belongs to this object, so a strong pointer in its handler would form a
            // cycle and keep both alive.
            std::weak_ptr<ScreenSound> weak = weak_from_this();
            auto player = players_(buffer, [weak](const std::exception_ptr& failure) {
                if (const auto alive = weak.lock())
                    (void)alive->playerFaults_.Report(failure);
            });
            player->SetVolume(std::clamp(gain_, 0.0f, 1.0f));
            receiver_ = std::make_unique<Media::OpusReceiver>(decoder_, buffer);
            buffer_ = std::move(buffer);
            player_ = std::move(player);
        }
        receiver_->Receive({reinterpret_cast<const std::uint8_t*>(frame.Data.constData()),
                            static_cast<std::size_t>(frame.Data.size())},
                           frame.RtpTimestamp);
    } catch (const std::invalid_argument& error) {
        // A frame refused with one of these three exception types costs only itself; other types
        // pass on to the caller.
        Trace(u"Trame de son écartée : "_qs + QString::fromUtf8(error.what()));
    } catch (const Core::InvalidOperationError& error) {
        Trace(u"Trame de son écartée : "_qs + QString::fromUtf8(error.what()));
    } catch (const Core::InvalidDataError& error) {
        Trace(u"Trame de son écartée : "_qs + QString::fromUtf8(error.what()));
    }
}

void ScreenSound::Stop()
{
    std::unique_ptr<Media::IAudioPlayer> player;
    {
        std::lock_guard lock(mutex_);
        // The player is moved out under the lock, so a concurrent frame sees either the complete
        // chain or none of it.
        player = std::move(player_);
        receiver_.reset();
        buffer_.reset();
        decoder_.reset();
    }
    if (player)
        player->Dispose();
}

bool ScreenSound::Audio() const
{
    std::lock_guard lock(mutex_);
    return audio_;
}

void ScreenSound::SetAudio(bool on)
{
    std::lock_guard lock(mutex_);
    // Switching off only makes Receive return early; the player and its buffer stay ready for
    // switching back on.
    audio_ = on;
}

void ScreenSound::SetVolume(double volume)
{
    std::lock_guard lock(mutex_);
    const float level = Clamp01(volume);
    // Level 0.5 gives a gain of 0.25, and the ends 0 and 1 stay unchanged.
    gain_ = level * level;
    if (player_)
        player_->SetVolume(std::clamp(gain_, 0.0f, 1.0f));
}

} // namespace Tarnivex::Session
