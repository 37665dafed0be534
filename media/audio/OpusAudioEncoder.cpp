/*
 * Compresses fixed-size stereo frames into Opus packets through one libopus encoder, set up once
 * in the constructor. Encoding writes into a reused member buffer and returns a copy of the used
 * bytes, so calls on one object must not overlap. A refusal by libopus at any step becomes an
 * exception carrying its error text.
 */
#include "media/audio/OpusAudioEncoder.h"

#include "core/Errors.h"
#include "media/audio/AudioFormat.h"

#include <opus.h>

#include <string>

namespace Tarnivex::Media {

namespace {

void Configure(OpusEncoder* encoder, int request, opus_int32 value)
{
    const int result = opus_encoder_ctl(encoder, request, value);
    if (result != OPUS_OK)
        throw Core::InvalidOperationError("Réglage de l'encodeur Opus refusé (" +
                                          std::string(opus_strerror(result)) + ").");
}

} // namespace

OpusAudioEncoder::OpusAudioEncoder(std::int32_t bitRate, std::int32_t application) : output_(MaxPacketBytes)
{
    int error = OPUS_OK;
    encoder_ = opus_encoder_create(Audio::SampleRate, Audio::Channels, application, &error);
    if (!encoder_ || error != OPUS_OK)
        throw Core::InvalidOperationError("Encodeur Opus indisponible (" + std::string(opus_strerror(error)) +
                                          ").");
    // A constructor that throws never gets its destructor run, so a refused setting must free the
    // encoder here.
    try {
        Configure(encoder_, OPUS_SET_BITRATE_REQUEST, bitRate);
        Configure(encoder_, OPUS_SET_COMPLEXITY_REQUEST, 5);
        // The encoder adds recovery data only when it also expects some loss, so this setting
        // depends on the loss percentage below.
        Configure(encoder_, OPUS_SET_INBAND_FEC_REQUEST, 1);
        Configure(encoder_, OPUS_SET_PACKET_LOSS_PERC_REQUEST, 5);
    } catch (...) {
        opus_encoder_destroy(encoder_);
        throw;
    }
}

OpusAudioEncoder::~OpusAudioEncoder()
{
    opus_encoder_destroy(encoder_);
}

std::vector<std::uint8_t> OpusAudioEncoder::Encode(const float* interleaved, std::size_t count)
{
    if (count != static_cast<std::size_t>(Audio::FrameFloats))
        throw Core::ArgumentError("Trame de taille inattendue.", "interleaved");
    // libopus takes the length per channel: 960 samples stand for the 1,920 floats checked above.
    const opus_int32 n =
        opus_encode_float(encoder_, interleaved, Audio::FrameSamples, output_.data(), MaxPacketBytes);
    if (n < 0)
        throw Core::InvalidOperationError("Encodage Opus impossible (" + std::string(opus_strerror(n)) +
                                          ").");
    return {output_.begin(), output_.begin() + n};
}

} // namespace Tarnivex::Media
