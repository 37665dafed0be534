// A desktop-like test clip made by Debian's ffmpeg (libx264) at bench time: flat windows, lines of text,
// a task bar and one small moving, animated region, as a remote screen sends them.
#pragma once

#include "AccessUnits.h"

#include <filesystem>
#include <functional>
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

// The same encoding of the pictures that ffmpeg's filter graph makes; filterGraph writes the files the
// graph reads into the given temporary folder and returns the graph.
ScreenClip EncodeClip(const std::string& name, int width, int height, int frames,
                      const std::function<std::string(const std::filesystem::path&)>& filterGraph);

} // namespace Tarnivex::DecoderBench
