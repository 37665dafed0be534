// Counts every allocation of the process while a screen stream decodes, converts and hands out pictures
// at steady state: there must be none per frame.
#include "StreamFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
} // namespace

void* operator new(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace Kestova::Testing::Session {

using namespace Tarnivex;
using Kestova::Testing::Decoder::Bytes;
namespace {

TEST(ScreenStreamAllocations, NonePerFrameAtSteadyState)
{
    Kestova::Testing::Media::TemporaryFolder folder;
    const std::vector<Bytes> units = Kestova::Testing::Media::EncodeX264(
        folder, "steady.h264", "testsrc2=r=30:s=1280x720", 200, "keyint=60");
    // The key flags the peer hands over with the units, found before any allocation is counted.
    std::vector<bool> keys;
    for (const Bytes& unit : units)
        keys.push_back(IsKey(unit));
    StreamFixture f;
    std::atomic<int> shown{0};
    // The view's part: take the image, show it, give the buffer back.
    auto imageSubscription = f.owner.ImageReady.Subscribe([&](const Tarnivex::Session::ScreenImage& image) {
        f.owner.ImageShown(image);
        f.owner.ReturnImageBuffer(image.Image.Bgra);
        shown.fetch_add(1);
    });
    auto stream = f.Stream();
    const auto feed = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const int before = shown.load();
            f.time.Advance(std::chrono::milliseconds(33));
            stream->Enqueue(units[i], static_cast<std::uint32_t>(i * 3000), keys[i]);
            ASSERT_TRUE(PollUntil([&] { return shown.load() > before; }));
            if (i % 30 == 0) {
                f.owner.TakeQueueDelayMedian(); // the report tick's part
                f.owner.TakeQueueDelayMax();
            }
        }
    };
    feed(0, 80);
    allocations = 0;
    counting = true;
    feed(80, 200); // key frames at 120 and 180 on the way
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(shown.load(), 200);
    EXPECT_LE(f.owner.Pool().Allocations(), 2U);
}

} // namespace
} // namespace Kestova::Testing::Session
