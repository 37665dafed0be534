/*
 * Runs a job's blocks on the calling thread and on waiting workers at once. RunJob appends the
 * caller's job to a linked list, wakes the workers and takes blocks itself, while WorkerLoop
 * serves the oldest job. One mutex guards the list and the counters, and it is released while a
 * block runs.
 */
#include "media/video/ParallelRows.h"

#include <algorithm>

namespace Tarnivex::Media {

ParallelRows::ParallelRows(int workers)
{
    threads_.reserve(static_cast<std::size_t>(std::max(workers, 0)));
    for (int i = 0; i < workers; ++i) {
        threads_.emplace_back([this] { WorkerLoop(); });
    }
}

ParallelRows::~ParallelRows()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

ParallelRows& ParallelRows::Shared()
{
    // hardware_concurrency may return 0 when the count is unknown; max then makes it 1, which
    // leaves 0 workers.
    static ParallelRows shared(std::max(1, static_cast<int>(std::thread::hardware_concurrency())) - 1);
    return shared;
}

void ParallelRows::Unlink(Job& job)
{
    for (Job** at = &jobs_; *at != nullptr; at = &(*at)->link) {
        if (*at == &job) {
            *at = job.link;
            job.link = nullptr;
            return;
        }
    }
}

void ParallelRows::RunJob(Job& job)
{
    std::unique_lock lock(mutex_);
    Job** tail = &jobs_;
    while (*tail != nullptr) {
        tail = &(*tail)->link;
    }
    *tail = &job;
    work_.notify_all();
    for (int index = Take(job); index >= 0; index = Take(job)) {
        if (job.next == job.blocks) {
            Unlink(job);
        }
        lock.unlock();
        job.run(job.context, index);
        lock.lock();
        ++job.finished;
    }
    Unlink(job);
    // The job is on the caller's stack, so the return waits until no worker is inside it.
    done_.wait(lock, [&] { return job.finished == job.blocks && job.helpers == 0; });
}

void ParallelRows::WorkerLoop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return stopping_ || jobs_ != nullptr; });
        if (stopping_) {
            return;
        }
        Job& job = *jobs_;
        const int index = Take(job);
        // A job whose blocks are all taken must leave the list, or the workers would spin on it.
        if (job.next == job.blocks) {
            Unlink(job);
        }
        if (index < 0) {
            continue;
        }
        ++job.helpers;
        lock.unlock();
        job.run(job.context, index);
        lock.lock();
        ++job.finished;
        --job.helpers;
        if (job.finished == job.blocks && job.helpers == 0) {
            done_.notify_all();
        }
    }
}

} // namespace Tarnivex::Media
