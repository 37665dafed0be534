#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace Tarnivex::Session {

// What the voice call needs of a peer's pair of Opus tracks: the technician's voice out, timed in 48 kHz
// samples from the track's own base, and the end user's voice in with its RTP timestamps.
class IVoiceTrack {
public:
    using VoiceHandler = std::function<void(std::span<const std::uint8_t> frame, std::uint32_t rtpTimestamp)>;

    virtual ~IVoiceTrack() = default;
    // False when the frame cannot go out (track not open, peer disposed): the frame is dropped.
    virtual bool SendVoice(std::span<const std::uint8_t> frame, std::uint32_t rtpOffset) = 0;
    // Raised on the peer's threads; the handler must not block.
    virtual void OnVoiceReceived(VoiceHandler handler) = 0;
};

} // namespace Tarnivex::Session
