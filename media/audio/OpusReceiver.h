#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace Tarnivex::Media {

class OpusAudioDecoder;
class PlaybackBuffer;

// The receive path from RTP-timed Opus frames (48 kHz clock) to a playback buffer: up to five missing 20 ms
// frames are concealed, a longer gap (or a timestamp that went back) resets the decoder. Not thread-safe:
// its owner serialises the calls.
class OpusReceiver {
public:
    static constexpr std::int64_t MaxConcealedFrames = 5;
    static constexpr std::size_t DecodeBufferFloats = 11'520; // 120 ms of stereo

    OpusReceiver(std::shared_ptr<OpusAudioDecoder> decoder, std::shared_ptr<PlaybackBuffer> buffer);

    void Receive(std::span<const std::uint8_t> frame, std::uint32_t rtpTimestamp);

private:
    void WriteDecoded(std::int32_t samplesPerChannel);

    std::shared_ptr<OpusAudioDecoder> decoder_;
    std::shared_ptr<PlaybackBuffer> buffer_;
    std::vector<float> decodeBuffer_;
    bool received_ = false;
    std::uint32_t lastTimestamp_ = 0;
};

} // namespace Tarnivex::Media
