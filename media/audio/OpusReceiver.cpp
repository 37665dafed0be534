#include "media/audio/OpusReceiver.h"

#include "core/Errors.h"
#include "media/audio/AudioFormat.h"
#include "media/audio/OpusAudioDecoder.h"
#include "media/audio/PlaybackBuffer.h"

namespace Tarnivex::Media {

OpusReceiver::OpusReceiver(std::shared_ptr<OpusAudioDecoder> decoder, std::shared_ptr<PlaybackBuffer> buffer)
    : decoder_(std::move(decoder)), buffer_(std::move(buffer)), decodeBuffer_(DecodeBufferFloats, 0.0f)
{
    if (!decoder_)
        throw Core::ArgumentError("decoder");
    if (!buffer_)
        throw Core::ArgumentError("buffer");
}

void OpusReceiver::Receive(std::span<const std::uint8_t> frame, std::uint32_t rtpTimestamp)
{
    if (received_) {
        // The expected next frame gives 0 and a repeated one (or one reordered within 20 ms) -1; a timestamp
        // that went back gives a huge unsigned difference, handled as a long gap.
        const std::uint32_t difference = rtpTimestamp - lastTimestamp_;
        const std::int64_t missing = static_cast<std::int64_t>(difference / Audio::FrameSamples) - 1;
        if (missing >= 1 && missing <= MaxConcealedFrames) {
            for (std::int64_t i = 0; i < missing; ++i)
                WriteDecoded(decoder_->Conceal(decodeBuffer_, Audio::FrameSamples));
        } else if (missing > MaxConcealedFrames) {
            decoder_->Reset();
        }
    }
    lastTimestamp_ = rtpTimestamp;
    received_ = true;
    WriteDecoded(decoder_->Decode(frame, decodeBuffer_));
}

void OpusReceiver::WriteDecoded(std::int32_t samplesPerChannel)
{
    if (samplesPerChannel > 0)
        buffer_->Write(decodeBuffer_.data(), samplesPerChannel * Audio::Channels);
}

} // namespace Tarnivex::Media
