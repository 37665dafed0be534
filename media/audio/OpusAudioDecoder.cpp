/*
 * Turns Opus packets into interleaved stereo floats through one libopus decoder, whose state
 * carries over from call to call, so packets and concealed frames must be passed in stream order
 * until Reset clears it.
 */
#include "media/audio/OpusAudioDecoder.h"

#include "core/Errors.h"
#include "media/audio/AudioFormat.h"

#include <opus.h>

#include <algorithm>
#include <string>

namespace Tarnivex::Media {

OpusAudioDecoder::OpusAudioDecoder()
{
    int error = OPUS_OK;
    decoder_ = opus_decoder_create(Audio::SampleRate, Audio::Channels, &error);
    if (!decoder_ || error != OPUS_OK)
        throw Core::InvalidOperationError("Décodeur Opus indisponible (" + std::string(opus_strerror(error)) +
                                          ").");
}

OpusAudioDecoder::~OpusAudioDecoder()
{
    opus_decoder_destroy(decoder_);
}

std::int32_t OpusAudioDecoder::Decode(std::span<const std::uint8_t> packet, std::span<float> output)
{
    // Capacity counts samples per channel, not floats: a span of 11,520 floats holds 5,760 stereo
    // samples, and a shorter span lowers the limit so that libopus cannot write past its end.
    const int capacity =
        std::min<int>(Audio::MaxFrameSamples, static_cast<int>(output.size() / Audio::Channels));
    return opus_decode_float(decoder_, packet.empty() ? nullptr : packet.data(),
                             static_cast<opus_int32>(packet.size()), output.data(), capacity, 0);
}

std::int32_t OpusAudioDecoder::Conceal(std::span<float> output, std::int32_t frameSize)
{
    // With a null packet libopus extrapolates from the stream's state and fills the length asked
    // for, here cut to what the span holds.
    const int capacity = std::min<int>(frameSize, static_cast<int>(output.size() / Audio::Channels));
    return opus_decode_float(decoder_, nullptr, 0, output.data(), capacity, 0);
}

void OpusAudioDecoder::Reset()
{
    opus_decoder_ctl(decoder_, OPUS_RESET_STATE);
}

} // namespace Tarnivex::Media
