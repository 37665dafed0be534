#pragma once
// A decoded picture of that size with every byte 0, as the surfaces' tests present it.
#include "media/video/DecodedImage.h"

#include <memory>

namespace Kestova::Testing::Views {

inline Tarnivex::Media::DecodedImage BlankFrame(int width, int height)
{
    Tarnivex::Media::DecodedImage image;
    image.Width = width;
    image.Height = height;
    image.Bgra = std::make_shared<Tarnivex::Media::PixelBuffer>(std::size_t(width) * height * 4);
    return image;
}

} // namespace Kestova::Testing::Views
