#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Tarnivex::Transport::Files {

// The engine's lock: recursive, and the events raised while a thread holds it wait until that thread lets
// go of it last, so that no handler ever runs under it (a handler may end a subscription, or wait for a
// thread that waits for this lock). Works with std::lock_guard and std::unique_lock.
class FileTransferEngineLock {
public:
    void lock()
    {
        mutex_.lock();
        if (depth_++ == 0)
            owner_.store(std::this_thread::get_id());
    }

    bool try_lock()
    {
        if (!mutex_.try_lock())
            return false;
        if (depth_++ == 0)
            owner_.store(std::this_thread::get_id());
        return true;
    }

    void unlock()
    {
        std::vector<std::function<void()>> due;
        if (--depth_ == 0) {
            owner_.store(std::thread::id());
            due.swap(pending_);
        }
        mutex_.unlock();
        for (const auto& raise : due)
            raise();
    }

    // Raises at once when this thread does not hold the lock, else once it lets go of it.
    void RaiseOutside(std::function<void()> raise)
    {
        if (owner_.load() == std::this_thread::get_id()) {
            pending_.push_back(std::move(raise));
            return;
        }
        raise();
    }

private:
    std::recursive_mutex mutex_;
    std::atomic<std::thread::id> owner_;
    int depth_ = 0;                              // guarded by mutex_
    std::vector<std::function<void()>> pending_; // guarded by mutex_
};

} // namespace Tarnivex::Transport::Files
