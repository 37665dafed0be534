/*
 * Builds a one-line text of a picture and its timing, with the timing's fields written out inside
 * the image's braces.
 */
#include "session/ScreenImage.h"

#include <sstream>

namespace Tarnivex::Session {

std::string ScreenImage::ToString() const
{
    std::ostringstream text;
    text << "ScreenImage { Screen = " << Screen << ", Image = " << Image.ToString()
         << ", Timing = ImageTiming { RtpTimestamp = " << Timing.RtpTimestamp
         << ", DecodedAt = " << Timing.DecodedAt << " } }";
    return text.str();
}

} // namespace Tarnivex::Session
