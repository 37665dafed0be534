// Runs without the decoding library on the loader's path and beside the program.
#include "ManualTimeSource.h"
#include "media/video/H264Library.h"
#include "session/ScreenStream.h"

#include <gtest/gtest.h>

namespace Kestova::Testing::Session {

using namespace Tarnivex;
namespace {

TEST(ScreenStreamWithoutLibrary, IsNotCreatedAndTheNextFrameTriesAgain)
{
    Kestova::Testing::ManualTimeSource time;
    Tarnivex::Session::ScreenStreamOwner owner(time, [](const QString&) {});
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_THROW(Tarnivex::Session::ScreenStream(owner, 0), Tarnivex::Media::H264LibraryError);
    }
    EXPECT_EQ(owner.DecodedImages(), 0);
}

} // namespace
} // namespace Kestova::Testing::Session
