// A test clip of moving content made by Debian's ffmpeg (libx264) at bench time: a document scrolling
// under a fixed title bar, beside a video-like picture whose every pixel changes from frame to frame.
#pragma once

#include "ScreenClip.h"

#include <string>

namespace Tarnivex::MediaBench {

// `frames` pictures at width x height, encoded as the desktop clip is; throws when ffmpeg fails.
DecoderBench::ScreenClip MakeMovingClip(const std::string& name, int width, int height, int frames);

} // namespace Tarnivex::MediaBench
