#pragma once

#include <cstdint>
#include <span>

struct OpusDecoder;

namespace Tarnivex::Media {

// Opus decoding at 48 kHz stereo; an empty packet asks the decoder to conceal one lost frame.
class OpusAudioDecoder {
public:
    OpusAudioDecoder();
    ~OpusAudioDecoder();
    OpusAudioDecoder(const OpusAudioDecoder&) = delete;
    OpusAudioDecoder& operator=(const OpusAudioDecoder&) = delete;

    // Samples per channel written into `output` (interleaved, at most 5,760 a channel), or a negative
    // libopus error.
    std::int32_t Decode(std::span<const std::uint8_t> packet, std::span<float> output);
    // The same, for a concealed frame of `frameSize` samples a channel.
    std::int32_t Conceal(std::span<float> output, std::int32_t frameSize);
    // Forgets the stream: the next packet starts afresh.
    void Reset();

private:
    OpusDecoder* decoder_ = nullptr;
};

} // namespace Tarnivex::Media
