/*
 * Runs posted work on threads that share one State. Post queues an item and wakes or starts a
 * thread; Run takes items from the front until stopping is set and the queue is empty. Where both
 * locks are held, threadsLock_ is taken first.
 */
#include "WorkerPool.h"

namespace Tarnivex::Transport::Files {

WorkerPool::WorkerPool(std::size_t size) : size_(size == 0 ? 1 : size) {}

WorkerPool::~WorkerPool()
{
    Join();
}

std::size_t WorkerPool::Started() const
{
    std::lock_guard guard(threadsLock_);
    return threads_.size();
}

void WorkerPool::Post(std::function<void()> work)
{
    {
        std::lock_guard threads(threadsLock_);
        std::unique_lock guard(state_->lock);
        if (!state_->stopping) {
            state_->queue.push_back(std::move(work));
            // An idle thread may already be meant for an earlier item, so idle is compared with
            // the whole queue: with 1 idle and 2 queued, a further thread starts if the size
            // allows.
            if (state_->idle >= state_->queue.size() || threads_.size() >= size_) {
                state_->signal.notify_one();
                return;
            }
            guard.unlock();
            threads_.emplace_back([state = state_] { Run(state); });
            return;
        }
    }
    // Runs with both locks released, so the work may itself call Post.
    work();
}

void WorkerPool::Run(const std::shared_ptr<State>& state)
{
    std::unique_lock guard(state->lock);
    for (;;) {
        ++state->idle;
        state->signal.wait(guard, [&] { return state->stopping || !state->queue.empty(); });
        --state->idle;
        if (state->queue.empty()) {
            return;
        }
        std::function<void()> work = std::move(state->queue.front());
        state->queue.pop_front();
        guard.unlock();
        work();
        // Destroys the captures before relocking: if they hold the pool's last owner, its
        // destructor calls Join, which needs this lock.
        work = nullptr;
        guard.lock();
    }
}

void WorkerPool::Join()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard guard(threadsLock_);
        {
            std::lock_guard state(state_->lock);
            state_->stopping = true;
        }
        state_->signal.notify_all();
        threads.swap(threads_);
    }
    const auto self = std::this_thread::get_id();
    for (auto& thread : threads) {
        if (thread.get_id() == self) {
            thread.detach();
        } else {
            thread.join();
        }
    }
}

} // namespace Tarnivex::Transport::Files
