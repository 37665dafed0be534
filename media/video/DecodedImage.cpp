/*
 * Formats a picture as a single line of text, giving its buffer's length rather than its pixels,
 * or null without a buffer.
 */
#include "media/video/DecodedImage.h"

#include <sstream>

namespace Tarnivex::Media {

std::string DecodedImage::ToString() const
{
    std::ostringstream text;
    text << "DecodedImage { Width = " << Width << ", Height = " << Height
         << ", Bgra = " << (Bgra ? std::to_string(Bgra->Size()) + " octets" : std::string("null"))
         << ", ConvertMilliseconds = " << ConvertMilliseconds << " }";
    return text.str();
}

} // namespace Tarnivex::Media
