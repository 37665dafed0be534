#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Tarnivex::Transport::Files {

// A fixed number of worker threads with one queue, owned by whoever makes it and joined by Join (or the
// destructor). Threads start as work arrives, never more than the size; work posted while every thread is
// busy waits in the queue, in order, and is never dropped. Join lets the queued work run, then joins every
// thread; a thread of the pool that joins it (the last owner let go on it) is detached instead, and ends by
// itself after its task. Work posted once Join has begun runs at once on the posting thread.
// Work must not throw: the owner wraps what it posts.
class WorkerPool {
public:
    explicit WorkerPool(std::size_t size);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void Post(std::function<void()> work);
    void Join();

    std::size_t Size() const { return size_; }
    // The threads started so far (at most Size).
    std::size_t Started() const;

private:
    struct State {
        std::mutex lock;
        std::condition_variable signal;
        std::deque<std::function<void()>> queue;
        std::size_t idle = 0;
        bool stopping = false;
    };
    static void Run(const std::shared_ptr<State>& state);

    const std::size_t size_;
    // Shared with the threads, so that a detached one never outlives what it reads.
    const std::shared_ptr<State> state_ = std::make_shared<State>();
    mutable std::mutex threadsLock_;
    std::vector<std::thread> threads_;
};

} // namespace Tarnivex::Transport::Files
