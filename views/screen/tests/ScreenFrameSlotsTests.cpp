// The hand-off of decoded pictures from a screen's decode thread to the UI thread: newest wins, one render
// queued per screen, every replaced picture handed back, and nothing lost between two threads.
#include "views/screen/ScreenFrameSlots.h"

#include "core/Errors.h"

#include <gtest/gtest.h>

#include <thread>

using Tarnivex::Session::ScreenImage;
using Tarnivex::Views::ScreenFrameSlots;

namespace {

ScreenImage Image(int screen, int width)
{
    ScreenImage image;
    image.Screen = screen;
    image.Image.Width = width;
    image.Image.Height = 2;
    image.Image.Bgra = std::make_shared<Tarnivex::Media::PixelBuffer>(std::size_t(width) * 8);
    return image;
}

} // namespace

TEST(ScreenFrameSlots, TenPicturesBeforeTheRenderQueueOneRenderThatDrawsTheTenth)
{
    ScreenFrameSlots slots;
    int posts = 0;
    std::vector<int> replaced;
    for (int i = 1; i <= 10; ++i) {
        auto offered = slots.Offer(Image(0, i));
        posts += offered.PostRender;
        if (offered.Replaced)
            replaced.push_back(offered.Replaced->Image.Width);
    }
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(replaced, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    const auto drawn = slots.Take(0);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->Image.Width, 10);
    EXPECT_FALSE(slots.Take(0)); // taken: a second render finds nothing
    EXPECT_FALSE(slots.Take(1)); // other screens are their own
}

TEST(ScreenFrameSlots, APictureOfferedDuringARenderQueuesANewRender)
{
    ScreenFrameSlots slots;
    EXPECT_TRUE(slots.Offer(Image(2, 1)).PostRender);
    EXPECT_FALSE(slots.Offer(Image(2, 2)).PostRender);
    ASSERT_TRUE(slots.Take(2)); // the render clears the flag before it takes the picture
    const auto during = slots.Offer(Image(2, 3));
    EXPECT_TRUE(during.PostRender);
    EXPECT_FALSE(during.Replaced); // the previous one was drawn, not replaced
    EXPECT_EQ(slots.Take(2)->Image.Width, 3);
    EXPECT_THROW(slots.Offer(Image(4, 1)), Tarnivex::Core::ArgumentOutOfRangeError);
}

TEST(ScreenFrameSlots, EveryPictureIsDrawnOrReplacedAcrossThreads)
{
    ScreenFrameSlots slots;
    constexpr int Count = 20000;
    std::atomic<int> replaced{0};
    std::atomic<int> posts{0};
    std::atomic<bool> done{false};
    std::thread decoder([&] {
        for (int i = 1; i <= Count; ++i) {
            auto offered = slots.Offer(Image(1, i));
            replaced += offered.Replaced.has_value();
            posts += offered.PostRender;
        }
        done = true;
    });
    int drawn = 0;
    int last = 0;
    bool ordered = true;
    while (!done.load() || posts.load() > 0) {
        if (posts.load() == 0) {
            std::this_thread::yield();
            continue;
        }
        posts.fetch_sub(1);
        if (auto image = slots.Take(1)) {
            ordered = ordered && image->Image.Width > last;
            last = image->Image.Width;
            ++drawn;
        }
    }
    decoder.join();
    if (auto image = slots.Take(1)) {
        ++drawn;
        last = image->Image.Width;
    }
    EXPECT_TRUE(ordered);
    EXPECT_EQ(last, Count); // the newest is never stranded
    EXPECT_EQ(drawn + replaced.load(), Count);
}
