#pragma once

#include "media/video/ColorConversion.h"
#include "media/video/H264Library.h"
#include "media/video/IH264Decoder.h"

#include <atomic>
#include <memory>

namespace Tarnivex::Media {

// The decoder of libtarnivex_h264 (FFmpeg in software), with the conversion of its pictures to BGRA.
class FfmpegH264Decoder final : public IH264Decoder {
public:
    // Loads the library on first use (H264LibraryError when it cannot); Core::NotSupportedError when the
    // library makes no decoder.
    FfmpegH264Decoder();
    ~FfmpegH264Decoder() override;
    FfmpegH264Decoder(const FfmpegH264Decoder&) = delete;
    FfmpegH264Decoder& operator=(const FfmpegH264Decoder&) = delete;

    int Decode(std::span<const std::uint8_t> data, bool convert, const RentBuffer& rent,
               const ImageSink& onImage) override;
    std::optional<DeclaredPicture> LastDeclared() const override { return lastDeclared_; }
    std::string Name() const override { return name_; }
    std::string LatencyNote() const override { return "Faible latence : appliqué (aucune image retenue)"; }
    void Dispose() override;

    std::int64_t PicturesReceived() const { return pictures_.load(); }

    // The picture, its odd last column and row left out, in a rented buffer. Full-range pictures are
    // converted with full-range coefficients.
    static DecodedImage Convert(const tarnivex_h264_frame& frame, const RentBuffer& rent);

private:
    const H264Library& library_;
    tarnivex_h264_decoder* handle_ = nullptr;
    std::string name_;
    std::atomic<std::int64_t> pictures_{0};
    std::optional<DeclaredPicture> lastDeclared_;
};

// The decoders the console can make.
struct H264Decoders {
    static bool IsSupported() { return true; }
    static std::unique_ptr<IH264Decoder> Create() { return std::make_unique<FfmpegH264Decoder>(); }
};

} // namespace Tarnivex::Media
