#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct OpusEncoder;

namespace Tarnivex::Media {

// Opus at 48 kHz stereo, complexity 5, in-band forward error correction, tuned for 5 % loss.
class OpusAudioEncoder {
public:
    static constexpr std::int32_t MaxPacketBytes = 1'275;

    OpusAudioEncoder(std::int32_t bitRate, std::int32_t application);
    ~OpusAudioEncoder();
    OpusAudioEncoder(const OpusAudioEncoder&) = delete;
    OpusAudioEncoder& operator=(const OpusAudioEncoder&) = delete;

    // One packet from one 20 ms frame of 1,920 interleaved floats; empty when the encoder has nothing to
    // send.
    std::vector<std::uint8_t> Encode(const float* interleaved, std::size_t count);
    std::vector<std::uint8_t> Encode(const std::vector<float>& interleaved)
    {
        return Encode(interleaved.data(), interleaved.size());
    }

private:
    OpusEncoder* encoder_ = nullptr;
    std::vector<std::uint8_t> output_;
};

} // namespace Tarnivex::Media
