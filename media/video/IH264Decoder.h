#pragma once

#include "bitstream/SpsSize.h"
#include "media/video/DecodedImage.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace Tarnivex::Media {

// Hands out a pixel buffer of at least the given length.
using RentBuffer = std::function<PixelBufferPtr(std::size_t)>;
// Receives each converted picture; it owns the image's buffer from then on.
using ImageSink = std::function<void(const DecodedImage&)>;

// The picture that the parameter sets of an access unit declare, as the decoder read them.
struct DeclaredPicture {
    std::optional<SpsSize> Size; // none when a set could not be read
};

// An H.264 decoder of Annex B access units, used by one thread at a time.
class IH264Decoder {
public:
    virtual ~IH264Decoder() = default;

    // 0: accepted and no damaged picture; 1: a picture came out flagged as damaged; 2: empty input, or
    // the decoder refused the input or failed (it was then flushed). When convert is false, pictures are
    // decoded (references kept) but not converted.
    virtual int Decode(std::span<const std::uint8_t> data, bool convert, const RentBuffer& rent,
                       const ImageSink& onImage) = 0;
    // What the parameter sets of the unit last given to Decode declared (none when it held none): the
    // reading Decode itself refused it by, when its size could not be read or lies beyond VideoLimits, so
    // that a caller telling why pictures stopped needs no reading of its own. A decoder that reads no
    // parameter sets gives none.
    virtual std::optional<DeclaredPicture> LastDeclared() const { return std::nullopt; }
    virtual std::string Name() const = 0;
    virtual std::string LatencyNote() const = 0;
    virtual void Dispose() = 0;
};

} // namespace Tarnivex::Media
