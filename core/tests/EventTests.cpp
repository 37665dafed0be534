/*
 * Checks how an event calls its handlers and how a subscription ends. Raise runs the handlers on
 * the raising thread, and ending a subscription waits for a call in flight on another thread, but
 * not for the call it is made from. A handler's exception goes to the UI or the task sink
 * according to the thread, and the remaining handlers still run. Handlers here capture locals by
 * reference, so each subscription has to end before what its handler uses.
 */
#include "core/Event.h"
#include "core/UnexpectedErrors.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

using Tarnivex::Core::Event;
using Tarnivex::Core::Subscription;
using Tarnivex::Core::UnexpectedErrors;

namespace {

// Catches what reaches the unexpected-error handlers for the length of a test.
class CaughtErrors {
public:
    // The sinks are process-wide and capture `this`, so the object must stay in place while they
    // are set. A test declares it before its subscriptions, which makes it the last to go.
    CaughtErrors()
    {
        UnexpectedErrors::SetUiHandler([this](std::exception_ptr e) { Keep(ui_, e); });
        UnexpectedErrors::SetTaskHandler([this](std::exception_ptr e) { Keep(task_, e); });
    }
    ~CaughtErrors()
    {
        // Removed before the members go, since a later error would otherwise be written into a
        // destroyed object.
        UnexpectedErrors::SetUiHandler(nullptr);
        UnexpectedErrors::SetTaskHandler(nullptr);
    }
    std::vector<std::string> Ui() const
    {
        const std::lock_guard guard(lock_);
        return ui_;
    }
    std::vector<std::string> Task() const
    {
        const std::lock_guard guard(lock_);
        return task_;
    }

private:
    // An exception_ptr can be read only by rethrowing it. The lock is needed because task errors
    // arrive on other threads; an exception outside std::exception is kept as "?", so that the
    // number of errors stays right.
    void Keep(std::vector<std::string>& into, std::exception_ptr error)
    {
        const std::lock_guard guard(lock_);
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            into.emplace_back(e.what());
        } catch (...) {
            into.emplace_back("?");
        }
    }
    mutable std::mutex lock_;
    std::vector<std::string> ui_;
    std::vector<std::string> task_;
};

} // namespace

TEST(EventTest, EndingASubscriptionWaitsForItsCallInFlightOnAnotherThread)
{
    Event<int> event;
    std::latch entered(1);
    std::latch release(1);
    std::atomic<bool> handlerDone = false;
    auto subscription = std::make_optional(event.Subscribe([&](int) {
        entered.count_down();
        release.wait();
        // Work after the wake-up, so that an end that does not wait returns before this is done.
        for (int i = 0; i < 1000; ++i)
            std::this_thread::yield();
        handlerDone = true;
    }));
    std::thread raiser([&] { event.Raise(1); });
    // Ensures that the call is in flight before the subscription ends; otherwise Reset might find
    // nothing to wait for.
    entered.wait();
    bool doneWhenEnded = false;
    std::thread ender([&] {
        // Must come before Reset: the handler blocks on this latch, so a Reset that waits for it
        // first would never return.
        release.count_down();
        subscription->Reset();
        doneWhenEnded = handlerDone.load();
    });
    // The join also makes the plain bool written by that thread readable here.
    ender.join();
    raiser.join();
    EXPECT_TRUE(doneWhenEnded);
    EXPECT_FALSE(subscription->Active());
}

TEST(EventTest, EndingFromInsideTheHandlerReturnsAtOnceAndGivesTheHandlerBackAfterTheCall)
{
    Event<> event;
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    Subscription subscription;
    int calls = 0;
    bool releasedDuringCall = true;
    // The handler's copy becomes the only owner once `captured` is reset below, so `watch` expires
    // exactly when the handler itself is destroyed.
    subscription = event.Subscribe([&, captured]() mutable {
        ++calls;
        subscription.Reset(); // would never return if it waited for this very call
        // The handler is still running, so it must still own its captures even though its
        // subscription has ended.
        releasedDuringCall = watch.expired();
    });
    captured.reset();
    event.Raise();
    // Finds no subscriber, which is why `calls` stays at 1.
    event.Raise();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(releasedDuringCall);
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(event.HasSubscribers());
}

TEST(EventTest, AHandlerErrorReachesTheSinkOfItsThreadAndTheOthersStillRun)
{
    CaughtErrors caught;
    Event<const std::string&> event;
    std::atomic<int> after = 0;
    auto failing = event.Subscribe([](const std::string& what) { throw std::runtime_error(what); });
    auto counting = event.Subscribe([&](const std::string&) { ++after; });

    event.Raise("sur le fil principal");
    // Joined at once, so the handlers have finished before the counts are read.
    std::thread([&] { event.Raise("sur un autre fil"); }).join();

    // One for each Raise: the failing handler, subscribed first, did not keep the counting one
    // from running.
    EXPECT_EQ(after.load(), 2);
    EXPECT_EQ(caught.Ui(), std::vector<std::string>{"sur le fil principal"});
    EXPECT_EQ(caught.Task(), std::vector<std::string>{"sur un autre fil"});

    // An owner that fails with its listener gets the error once every handler has run.
    EXPECT_THROW(event.RaiseOrThrow("relancée"), std::runtime_error);
    EXPECT_EQ(after.load(), 3);
    // Still the single earlier error: RaiseOrThrow gives the error to its caller and does not
    // report it to the sink as well.
    EXPECT_EQ(caught.Ui().size(), 1u);
}

TEST(EventTest, ASubscriptionOutlivingItsEventEndsSafely)
{
    auto event = std::make_unique<Event<int>>();
    int seen = 0;
    auto subscription = event->Subscribe([&](int value) { seen = value; });
    Subscription moved = std::move(subscription);
    event->Raise(4);
    // The event goes first, so the Reset after it has to work without one.
    event.reset();
    moved.Reset();
    EXPECT_EQ(seen, 4);
    // A moved-from subscription holds nothing; only `moved` could end the handler.
    EXPECT_FALSE(subscription.Active());
}

// What a handler writes into is owned by its subscriber and goes right after the subscription ends: a
// call still in flight would write into freed memory, which the sanitizer build reports.
TEST(EventTest, RaisingFromManyThreadsWhileSubscribingAndEndingIsClean)
{
    Event<int> event;
    std::atomic<bool> stop = false;
    std::vector<std::thread> raisers;
    for (int r = 0; r < 4; ++r)
        raisers.emplace_back([&] {
            // The flag stops the raisers once the subscribers are done; the cap bounds the run if
            // they are slow.
            for (int i = 0; i < 20000 && !stop; ++i)
                event.Raise(i);
        });
    std::vector<std::thread> subscribers;
    for (int s = 0; s < 3; ++s)
        subscribers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                auto sink = std::make_unique<std::atomic<int>>(0);
                auto subscription =
                    event.Subscribe([target = sink.get()](int value) { target->store(value); });
                // In every second round the subscribing thread raises too, so calls from this
                // thread mix with those of the four raisers.
                if (i % 2 == 0)
                    event.Raise(-1);
                // The order matters: Reset returns only when no call is using the sink, and only
                // then may the sink be freed.
                subscription.Reset();
                sink.reset();
            }
        });
    for (auto& t : subscribers)
        t.join();
    // Set only after the subscribers are joined, so that raising overlaps with their subscribing
    // and ending.
    stop = true;
    for (auto& t : raisers)
        t.join();
    EXPECT_FALSE(event.HasSubscribers());
}
