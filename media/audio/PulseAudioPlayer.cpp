/*
 * Feeds the sound server from a playback buffer on a thread of its own. The loop takes what the
 * buffer has, applies the volume and writes it, or writes silence when there is nothing. The
 * blocking write sets the pace, so the loop needs no timer. Callers share only the atomic volume
 * and the buffer with that thread.
 */
#include "media/audio/PulseAudioPlayer.h"

#include "core/Errors.h"
#include "media/audio/PlaybackBuffer.h"
#include "media/audio/PulseSimple.h"

#include <algorithm>
#include <vector>

namespace Tarnivex::Media {

struct PulseAudioPlayer::Work {
    std::shared_ptr<PlaybackBuffer> buffer;
    const PulseSimple* pulse = nullptr;
    // Relaxed access is enough: the value stands alone and no other data is published through it.
    std::atomic<float> volume{1.0f};

    void PlayOnDefaultOutput(std::stop_token stop)
    {
        const auto stream =
            pulse->OpenPlayback("Son de l'ordinateur du client", TargetLengthBytes, MinimumRequestBytes);
        std::vector<float> chunk(ChunkFloats);
        while (!stop.stop_requested()) {
            // A read may return fewer floats than a chunk when the buffer runs low; only those n
            // are scaled and written.
            std::int32_t n = buffer->Read(chunk.data(), ChunkFloats);
            if (n > 0) {
                const float gain = volume.load(std::memory_order_relaxed);
                // Volume can only lower the sound: a gain of 1 or more leaves the samples
                // unchanged.
                if (gain < 1.0f)
                    std::for_each_n(chunk.begin(), n, [gain](float& s) { s *= gain; });
            } else {
                // The chunk still holds the last sound played, so it must be cleared before it
                // goes out as silence.
                std::fill(chunk.begin(), chunk.end(), 0.0f);
                n = ChunkFloats;
            }
            pulse->Write(*stream, chunk.data(), static_cast<std::size_t>(n));
        }
    }
};

PulseAudioPlayer::PulseAudioPlayer(std::shared_ptr<PlaybackBuffer> buffer, AudioFaultHandler onFaulted,
                                   const PulseSimple* pulse)
    : work_(std::make_shared<Work>())
{
    if (!buffer)
        throw Core::ArgumentError("buffer");
    work_->buffer = std::move(buffer);
    work_->pulse = pulse ? pulse : &PulseSimple::Shared();
    // The thread's body holds its own reference, so the buffer and volume outlive the player if
    // the thread ends late.
    auto keep = work_;
    thread_ = std::make_unique<SoundThread>(
        "Lecture du son", "Son indisponible : PulseAudio (ou PipeWire) absent de ce poste.",
        [keep](std::stop_token stop, SoundThread::Gate&) { keep->PlayOnDefaultOutput(stop); },
        std::move(onFaulted));
}

PulseAudioPlayer::~PulseAudioPlayer()
{
    Dispose();
}

// Takes effect from the next chunk the loop reads; sound already handed to the server keeps its
// old level.
void PulseAudioPlayer::SetVolume(float volume)
{
    work_->volume.store(volume, std::memory_order_relaxed);
}

float PulseAudioPlayer::Volume() const
{
    return work_->volume.load(std::memory_order_relaxed);
}

void PulseAudioPlayer::OnFaulted(AudioFaultHandler handler)
{
    thread_->OnFaulted(std::move(handler));
}

void PulseAudioPlayer::Dispose()
{
    thread_->Stop();
}

} // namespace Tarnivex::Media
