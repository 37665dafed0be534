#pragma once

// H.264 streams made at test time by Debian's encoders, split into access units.
#include "AccessUnits.h"
#include "Programs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Kestova::Testing::Media {

// x264 through ffmpeg, low delay, an access unit delimiter before every picture. `source` is a lavfi
// source ("testsrc2=s=320x240:r=30"); extra x264 parameters are appended to "aud=1:bframes=0".
inline std::vector<Decoder::Bytes> EncodeX264(const TemporaryFolder& folder, const std::string& name,
                                              const std::string& source, int frames,
                                              const std::string& x264 = "",
                                              const std::vector<std::string>& more = {})
{
    const std::string path = folder.File(name);
    std::vector<std::string> args{
        "ffmpeg",       "-hide_banner",
        "-loglevel",    "error",
        "-f",           "lavfi",
        "-i",           source,
        "-frames:v",    std::to_string(frames),
        "-c:v",         "libx264",
        "-preset",      "veryfast",
        "-tune",        "zerolatency",
        "-x264-params", "aud=1:bframes=0" + (x264.empty() ? std::string() : ":" + x264)};
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {"-f", "h264", "-y", path});
    const ProgramResult result = RunProgram(args);
    if (result.exitCode != 0) {
        throw std::runtime_error("ffmpeg could not make " + name);
    }
    return Kestova::Testing::Decoder::SplitAccessUnits(Kestova::Testing::Decoder::ReadFile(path));
}

inline std::vector<Decoder::Bytes> Concatenate(std::vector<Decoder::Bytes> a,
                                               const std::vector<Decoder::Bytes>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline bool HasNal(const Decoder::Bytes& unit, int type)
{
    for (const Kestova::Testing::Decoder::NalUnit& nal : Kestova::Testing::Decoder::SplitNalUnits(unit)) {
        if (nal.type == type) {
            return true;
        }
    }
    return false;
}

} // namespace Kestova::Testing::Media
