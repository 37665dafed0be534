/*
 * Makes H.264 test clips by running ffmpeg on a filter graph and cutting its output into access
 * units. MakeScreenClip draws a desktop: it hands EncodeClip a callback that writes the text file
 * and returns the graph. EncodeClip owns the temporary folder, calls the callback with it before
 * ffmpeg starts, then reads the stream back. The folder is deleted as EncodeClip leaves, by return
 * or by exception, so no path inside it may be kept.
 */
#include "ScreenClip.h"

#include "TestPrograms.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace Tarnivex::DecoderBench {
namespace {

class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp replaces the six X in place with a unique suffix, so it needs a writable string,
        // and path_ is taken only once it has succeeded.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tarnivex-h264-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        path_ = pattern;
    }
    ~TempFolder()
    {
        // The error_code overload reports a failed removal instead of throwing, since a destructor
        // may run while another exception is on its way.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The number runs from 36 to 79, so no two of the 44 lines are alike. The stream closes on return,
// which flushes the text before ffmpeg reads it.
void WriteText(const std::filesystem::path& path)
{
    std::ofstream out(path);
    for (int line = 0; line < 44; ++line) {
        out << "    if (session.State() == PeerState::Connected && queue.size() < " << 36 + line
            << ") { frames.push_back(unit); } // line " << line << "\n";
    }
}

std::string FilterGraph(int width, int height, const std::filesystem::path& textFile)
{
    // Positions are laid out for a picture 1920 wide and scaled by width alone: at 3840 n(80) is
    // 160, at 1280 it cuts 53.33 to 53.
    const double s = width / 1920.0;
    auto n = [s](double v) { return std::to_string(static_cast<int>(v * s)); };
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    return "color=c=0x1E3A5F:s=" + size +
           ":r=30,"
           "drawbox=x=" +
           n(80) + ":y=" + n(60) + ":w=" + n(1100) + ":h=" + n(840) +
           ":color=white:t=fill,"
           "drawbox=x=" +
           n(80) + ":y=" + n(60) + ":w=" + n(1100) + ":h=" + n(36) +
           ":color=0xDDDDDD:t=fill,"
           "drawbox=x=" +
           n(1250) + ":y=" + n(100) + ":w=" + n(600) + ":h=" + n(520) +
           ":color=0xF3F3F3:t=fill,"
           "drawbox=x=0:y=" +
           std::to_string(height - static_cast<int>(48 * s)) + ":w=" + std::to_string(width) + ":h=" + n(48) +
           ":color=0x202020:t=fill,"
           "drawtext=font=sans:fontsize=" +
           n(15) + ":fontcolor=0x202020:x=" + n(96) + ":y=" + n(110) + ":line_spacing=" + n(4) +
           ":textfile=" + textFile.string() +
           ","
           "drawtext=font=sans:fontsize=" +
           n(16) + ":fontcolor=white:x=" + n(1780) +
           ":y=" + std::to_string(height - static_cast<int>(34 * s)) +
           ":text=%{n}[desk];"
           "testsrc2=s=" +
           n(320) + "x" + n(180) +
           ":r=30[clip];"
           "[desk][clip]overlay=x='" +
           n(1280) + "+mod(n*4," + n(240) + ")':y=" + n(300);
}

} // namespace

// Width and height are only recorded in the clip, not passed to ffmpeg, so the graph itself must
// produce pictures of that size. -frames:v ends the run, as a graph like FilterGraph's has no end
// of its own.
ScreenClip EncodeClip(const std::string& name, int width, int height, int frames,
                      const std::function<std::string(const std::filesystem::path&)>& filterGraph)
{
    TempFolder folder;
    const std::filesystem::path stream = folder.Path() / "clip.h264";
    // ffmpeg is run without a shell, and dies with the benchmark.
    const Kestova::Testing::ProgramResult made = Kestova::Testing::RunProgram({"ffmpeg",
                                                                               "-hide_banner",
                                                                               "-loglevel",
                                                                               "error",
                                                                               "-filter_complex",
                                                                               filterGraph(folder.Path()),
                                                                               "-frames:v",
                                                                               std::to_string(frames),
                                                                               "-pix_fmt",
                                                                               "yuv420p",
                                                                               "-c:v",
                                                                               "libx264",
                                                                               "-preset",
                                                                               "veryfast",
                                                                               "-tune",
                                                                               "zerolatency",
                                                                               "-profile:v",
                                                                               "high",
                                                                               "-x264-params",
                                                                               "aud=1:slices=8:bframes=0",
                                                                               "-f",
                                                                               "h264",
                                                                               "-y",
                                                                               stream.string()});
    if (made.exitCode != 0) {
        throw std::runtime_error("ffmpeg could not make the clip " + stream.string());
    }
    ScreenClip clip{
        name, width, height,
        Kestova::Testing::Decoder::SplitAccessUnits(Kestova::Testing::Decoder::ReadFile(stream.string()))};
    // One access unit is expected for each picture, so 150 frames need 150 units; a short stream
    // or a wrong cut stops here.
    if (static_cast<int>(clip.accessUnits.size()) != frames) {
        throw std::runtime_error("the clip has an unexpected number of access units");
    }
    return clip;
}

ScreenClip MakeScreenClip(const std::string& name, int width, int height, int frames)
{
    return EncodeClip(name, width, height, frames, [&](const std::filesystem::path& folder) {
        const std::filesystem::path text = folder / "text.txt";
        WriteText(text);
        return FilterGraph(width, height, text);
    });
}

} // namespace Tarnivex::DecoderBench
