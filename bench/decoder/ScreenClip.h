// A desktop-like test clip made by Debian's ffmpeg (libx264) at bench time: flat windows, lines of text,
// a task bar and one small moving, animated region, as a remote screen sends them.
#pragma once

#include "AccessUnits.h"

#include <string>
#include <vector>

namespace Tarnivex::DecoderBench {

struct ScreenClip {
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<Kestova::Testing::Decoder::Bytes> accessUnits;
};

// Encodes `frames` pictures at width x height in slices (so slice threads have work to share), low
// delay, and cuts the result into access units. Throws when ffmpeg fails.
ScreenClip MakeScreenClip(const std::string& name, int width, int height, int frames);

} // namespace Tarnivex::DecoderBench
