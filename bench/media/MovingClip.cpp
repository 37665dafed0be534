/*
 * Writes a 400-line text file into the clip's folder and builds the ffmpeg filter graph that
 * scrolls it, passing both steps to EncodeClip as one callback. The file has to be written before
 * the graph is used, because the graph names it only by its path.
 */
#include "MovingClip.h"

#include <fstream>

namespace Tarnivex::MediaBench {
namespace {

void WriteDocument(const std::string& path)
{
    std::ofstream out(path);
    for (int line = 0; line < 400; ++line) {
        out << line << "  The session keeps " << (line * 7) % 36 << " units queued; screen " << line % 4 + 1
            << " sends " << 30 + line % 31 << " pictures a second through the relay.\n";
    }
}

std::string FilterGraph(int width, int height, const std::string& document)
{
    // Positions and sizes are laid out for a width of 1920 and scaled by the width alone, cut to
    // whole pixels: at 1280 the scroll step of 14 becomes 9 pixels a frame.
    const double s = width / 1920.0;
    auto n = [s](double v) { return std::to_string(static_cast<int>(v * s)); };
    // The bar is drawn after the text, so lines scrolling up pass beneath it.
    return "color=c=white:s=" + std::to_string(width) + "x" + std::to_string(height) +
           ":r=30,"
           "drawtext=font=sans:fontsize=" +
           n(22) + ":fontcolor=0x202020:x=" + n(60) + ":y='" + n(60) + "-n*" + n(14) +
           "':line_spacing=" + n(6) + ":textfile=" + document +
           ","
           "drawbox=x=0:y=0:w=" +
           std::to_string(width) + ":h=" + n(44) +
           ":color=0x2B2B2B:t=fill[document];"
           "testsrc2=s=" +
           n(960) + "x" + n(540) +
           ":r=30,noise=alls=12:allf=t+u[video];"
           "[document][video]overlay=x=" +
           n(900) + ":y=" + n(300);
}

} // namespace

DecoderBench::ScreenClip MakeMovingClip(const std::string& name, int width, int height, int frames)
{
    return DecoderBench::EncodeClip(name, width, height, frames, [&](const std::filesystem::path& folder) {
        const std::string document = (folder / "document.txt").string();
        WriteDocument(document);
        return FilterGraph(width, height, document);
    });
}

} // namespace Tarnivex::MediaBench
