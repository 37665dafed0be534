// Runs with the decoding library copied beside the program and nothing on the loader's path.
#include "media/video/FfmpegH264Decoder.h"

#include <gtest/gtest.h>

namespace Kestova::Testing::Media {

using namespace Tarnivex;
namespace {

TEST(H264Decoders, FindsTheLibraryBesideTheProgram)
{
    const std::unique_ptr<Tarnivex::Media::IH264Decoder> decoder = Tarnivex::Media::H264Decoders::Create();
    EXPECT_EQ(decoder->Name().rfind("FFmpeg ", 0), 0U);
}

} // namespace
} // namespace Kestova::Testing::Media
