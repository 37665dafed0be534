// Runs without the decoding library on the loader's path and beside the program.
#include "media/video/FfmpegH264Decoder.h"

#include <gtest/gtest.h>

namespace Kestova::Testing::Media {

using namespace Tarnivex;
namespace {

TEST(H264Decoders, AMissingLibraryIsAClearErrorEveryTimeAndNoCrash)
{
    EXPECT_TRUE(Tarnivex::Media::H264Decoders::IsSupported());
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            Tarnivex::Media::H264Decoders::Create();
            FAIL() << "the library was found";
        } catch (const Tarnivex::Media::H264LibraryError& error) {
            EXPECT_NE(std::string(error.what()).find("libtarnivex_h264.so"), std::string::npos)
                << error.what();
        }
    }
}

} // namespace
} // namespace Kestova::Testing::Media
