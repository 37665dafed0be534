/*
 * Feeds H.264 data to the software decoder library, takes out each picture it has ready and, when
 * asked, converts it to BGRA in a rented buffer passed to the sink. Decode sends its data once,
 * then receives until the library has no more, on the one handle that the constructor creates and
 * Dispose destroys. A refused declaration, failed send or failed receive flushes the decoder and
 * returns 2; otherwise the result is 1 if a picture was corrupt, else 0.
 */
#include "media/video/FfmpegH264Decoder.h"

#include "bitstream/H264Bitstream.h"
#include "core/Errors.h"
#include "media/video/VideoLimits.h"

#include <chrono>
#include <limits>

namespace Tarnivex::Media {

FfmpegH264Decoder::FfmpegH264Decoder() : library_(H264Library::Get())
{
    handle_ = library_.Create();
    if (handle_ == nullptr) {
        throw Core::NotSupportedError("Décodeur H.264 de FFmpeg indisponible.");
    }
    const char* version = library_.Version();
    name_ = std::string("FFmpeg ") + (version != nullptr ? version : "?") + " (logiciel)";
}

FfmpegH264Decoder::~FfmpegH264Decoder()
{
    Dispose();
}

void FfmpegH264Decoder::Dispose()
{
    if (handle_ != nullptr) {
        library_.Destroy(handle_);
        handle_ = nullptr;
    }
}

int FfmpegH264Decoder::Decode(std::span<const std::uint8_t> data, bool convert, const RentBuffer& rent,
                              const ImageSink& onImage)
{
    // Cleared before the checks, so LastDeclared never reports an earlier call's picture, even
    // when this one throws or returns early.
    lastDeclared_.reset();
    if (!rent) {
        throw Core::ArgumentError("rent");
    }
    if (!onImage) {
        throw Core::ArgumentError("onImage");
    }
    if (handle_ == nullptr) {
        throw Core::ObjectDisposedError("FfmpegH264Decoder");
    }
    // The library takes the length as a 32-bit integer, which the cast at Send relies on.
    if (data.empty() || data.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        return 2;
    }
    // A parameter set of a few bytes may declare a picture far beyond any the console shows: refused
    // before the library gives memory to it.
    std::optional<SpsSize> declared;
    if (H264Bitstream::TryReadSps(data, declared)) {
        // Stored before the size test, so a refused declaration can still be read through
        // LastDeclared; a set that yields no size is refused too.
        lastDeclared_ = DeclaredPicture{declared};
        if (!declared || !VideoLimits::Fits(declared->Width, declared->Height)) {
            library_.Flush(handle_);
            return 2;
        }
    }
    if (library_.Send(handle_, data.data(), static_cast<std::int32_t>(data.size())) < 0) {
        library_.Flush(handle_);
        return 2;
    }
    int result = 0;
    for (;;) {
        tarnivex_h264_frame frame{};
        const std::int32_t received = library_.Receive(handle_, &frame);
        if (received == 0) {
            return result;
        }
        if (received < 0) {
            library_.Flush(handle_);
            return 2;
        }
        pictures_.fetch_add(1);
        // One corrupt picture marks the whole call, yet is still converted and delivered like the
        // others.
        if (frame.corrupt != 0) {
            result = 1;
        }
        if (convert) {
            // The time covers renting and converting, not the sink.
            const auto started = std::chrono::steady_clock::now();
            DecodedImage image = Convert(frame, rent);
            image.ConvertMilliseconds =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            onImage(image);
        }
    }
}

DecodedImage FfmpegH264Decoder::Convert(const tarnivex_h264_frame& frame, const RentBuffer& rent)
{
    // Clearing the low bit rounds down to even: 1921 × 1081 becomes 1920 × 1080, which needs
    // 8,294,400 bytes.
    const std::int32_t w = frame.width & ~1;
    const std::int32_t h = frame.height & ~1;
    if (!VideoLimits::Fits(w, h)) {
        throw Core::InvalidOperationError("Image décodée hors limites (" + std::to_string(frame.width) +
                                          " × " + std::to_string(frame.height) + ").");
    }
    const std::size_t length = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    PixelBufferPtr buffer = rent(length);
    if (!buffer || buffer->Size() < length) {
        throw Core::InvalidOperationError("Tampon d'image trop court.");
    }
    ColorConversion::I420ToBgra(frame.y_plane, frame.y_stride, frame.u_plane, frame.u_stride, frame.v_plane,
                                frame.v_stride, w, h, buffer->Bytes(),
                                frame.full_range != 0 ? ColorRange::Full : ColorRange::Limited);
    return DecodedImage{w, h, std::move(buffer), 0};
}

} // namespace Tarnivex::Media
