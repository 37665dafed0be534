#include "EventLoop.h"
#include "WaitUntil.h"

#include "core/PostToMain.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

using Kestova::Testing::DrainEvents;
using Kestova::Testing::WaitUntil;
using Tarnivex::Core::PostToMain;

// Work posted from another thread runs on the UI thread, never inside the posting call, in the order it was
// posted whether it names a context or not; the work of a context destroyed before the loop ran is dropped.
TEST(PostToMain, RunsOnTheUiThreadInPostingOrderAndDropsTheWorkOfAGoneContext)
{
    auto kept = std::make_unique<QObject>();
    auto gone = std::make_unique<QObject>();
    std::vector<int> ran;
    std::vector<std::thread::id> threads;
    const auto note = [&](int step) {
        return [&, step] {
            ran.push_back(step);
            threads.push_back(std::this_thread::get_id());
        };
    };
    std::thread([&] {
        PostToMain(note(1));
        PostToMain(kept.get(), note(2));
        PostToMain(gone.get(), note(3));
        PostToMain(nullptr, note(4));
        PostToMain(note(5));
    }).join();
    PostToMain(kept.get(), note(6));
    EXPECT_TRUE(ran.empty());
    gone.reset();

    ASSERT_TRUE(WaitUntil([&] { return ran.size() >= 4; }));
    DrainEvents();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 5, 6}));
    for (const std::thread::id thread : threads)
        EXPECT_EQ(thread, std::this_thread::get_id());
}

} // namespace
