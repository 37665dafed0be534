// Runs without the decoding library on the loader's path and beside the program.
#include "media/FfmpegH264Decoder.h"

#include <gtest/gtest.h>

namespace Tarnivex::MediaTests {
namespace {

TEST(H264Decoders, AMissingLibraryIsAClearErrorEveryTimeAndNoCrash)
{
    EXPECT_TRUE(Media::H264Decoders::IsSupported());
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            Media::H264Decoders::Create();
            FAIL() << "the library was found";
        } catch (const Media::H264LibraryError& error) {
            EXPECT_NE(std::string(error.what()).find("libtarnivex_h264.so"), std::string::npos)
                << error.what();
        }
    }
}

} // namespace
} // namespace Tarnivex::MediaTests
