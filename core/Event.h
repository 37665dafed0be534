#pragma once

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Tarnivex::Core {

namespace EventDetail {

// Reports an error that escaped a handler: to the UI-thread handler on the main thread, to the task
// handler elsewhere. Never throws.
void ReportHandlerError(std::exception_ptr error) noexcept;

// One subscription's handler and the calls of it in flight. Its lock is held only to change that state,
// never while the handler runs.
class Slot {
public:
    explicit Slot(std::function<void()> release) : release_(std::move(release)) {}

    // Enters a call; false once the subscription has ended.
    bool Enter()
    {
        const std::lock_guard guard(lock_);
        if (ended_)
            return false;
        callers_.push_back(std::this_thread::get_id());
        return true;
    }

    // Leaves a call. The handler is given back here when it ended during its last call.
    void Leave()
    {
        std::function<void()> release;
        {
            const std::lock_guard guard(lock_);
            const auto at = std::find(callers_.begin(), callers_.end(), std::this_thread::get_id());
            if (at != callers_.end())
                callers_.erase(at);
            if (!callers_.empty())
                return;
            idle_.notify_all();
            if (ended_)
                release = std::move(release_);
        }
        if (release)
            release();
    }

    // Ends the subscription. Waits for the calls in flight on other threads, unless this thread is inside
    // a call itself: then it only marks it ended, and the last call gives the handler back.
    void End()
    {
        std::function<void()> release;
        {
            std::unique_lock guard(lock_);
            ended_ = true;
            const auto self = std::this_thread::get_id();
            if (std::find(callers_.begin(), callers_.end(), self) != callers_.end())
                return;
            idle_.wait(guard, [this] { return callers_.empty(); });
            release = std::move(release_);
        }
        if (release)
            release();
    }

private:
    std::mutex lock_;
    std::condition_variable idle_;
    std::vector<std::thread::id> callers_;
    bool ended_ = false;
    std::function<void()> release_;
};

} // namespace EventDetail

// Ends a subscription when it goes (or at Reset): once that returns, the handler runs no more and no call
// of it is in flight on another thread. Ended from inside its own handler it returns at once, and the
// handler is given back when that call returns. Safe after the event itself is gone.
class Subscription {
public:
    Subscription() = default;
    Subscription(std::shared_ptr<EventDetail::Slot> slot, std::function<void()> detach)
        : slot_(std::move(slot)), detach_(std::move(detach))
    {
    }
    Subscription(Subscription&& other) noexcept
        : slot_(std::move(other.slot_)), detach_(std::move(other.detach_))
    {
    }
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            Reset();
            slot_ = std::move(other.slot_);
            detach_ = std::move(other.detach_);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { Reset(); }

    void Reset()
    {
        const auto slot = std::move(slot_);
        const auto detach = std::move(detach_);
        slot_.reset();
        detach_ = nullptr;
        if (!slot)
            return;
        slot->End();
        if (detach)
            detach();
    }

    bool Active() const { return slot_ != nullptr; }

private:
    std::shared_ptr<EventDetail::Slot> slot_;
    std::function<void()> detach_;
};

// An event any thread may raise and subscribe to. A raise takes the live handlers under the event's own
// lock and calls them outside it, in the order they subscribed, on the raising thread; a handler's error
// is reported as an unexpected error and never stops the handlers after it. Raise it outside every lock
// of its owner: a subscription that ends waits for the calls in flight, so a handler that takes that lock
// would deadlock.
template <typename... Args> class Event {
public:
    using Handler = std::function<void(Args...)>;

    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    [[nodiscard]] Subscription Subscribe(Handler handler) const
    {
        auto entry = std::make_shared<Entry>();
        auto holder = std::make_shared<Handler>(std::move(handler));
        entry->call = holder;
        entry->slot = std::make_shared<EventDetail::Slot>([holder]() mutable { *holder = nullptr; });
        {
            const std::lock_guard guard(state_->lock);
            auto entries = std::make_shared<Entries>(*state_->entries);
            entries->push_back(entry);
            state_->entries = std::move(entries);
        }
        std::weak_ptr<State> state = state_;
        std::weak_ptr<Entry> weakEntry = entry;
        return Subscription(entry->slot, [state, weakEntry] {
            if (const auto alive = state.lock()) {
                const auto gone = weakEntry.lock();
                const std::lock_guard guard(alive->lock);
                auto entries = std::make_shared<Entries>(*alive->entries);
                std::erase(*entries, gone);
                alive->entries = std::move(entries);
            }
        });
    }

    bool HasSubscribers() const
    {
        const std::lock_guard guard(state_->lock);
        return !state_->entries->empty();
    }

    void Raise(Args... args) const { Call(nullptr, args...); }

    // Like Raise, but the first handler error is thrown once every handler has run (the later ones are
    // reported): for an owner whose step fails when one of its listeners does.
    void RaiseOrThrow(Args... args) const
    {
        std::exception_ptr first;
        Call(&first, args...);
        if (first)
            std::rethrow_exception(first);
    }

private:
    struct Entry;

    void Call(std::exception_ptr* first, Args&... args) const
    {
        std::shared_ptr<const Entries> entries;
        {
            const std::lock_guard guard(state_->lock);
            entries = state_->entries;
        }
        for (const auto& entry : *entries) {
            if (!entry->slot->Enter())
                continue;
            try {
                if (*entry->call)
                    (*entry->call)(args...);
            } catch (...) {
                if (first && !*first)
                    *first = std::current_exception();
                else
                    EventDetail::ReportHandlerError(std::current_exception());
            }
            entry->slot->Leave();
        }
    }

    struct Entry {
        std::shared_ptr<Handler> call;
        std::shared_ptr<EventDetail::Slot> slot;
    };
    // Replaced whole on every change, so that a raise takes the list without copying it (and without
    // allocating: an image raised per frame must not).
    using Entries = std::vector<std::shared_ptr<Entry>>;
    struct State {
        std::mutex lock;
        std::shared_ptr<const Entries> entries = std::make_shared<const Entries>();
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace Tarnivex::Core
