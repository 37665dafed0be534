#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace Tarnivex::Media {

// A fixed set of worker threads that run the blocks of one job beside the calling thread. Several callers
// may run jobs at once; a job lives on its caller's stack, so running one allocates nothing.
class ParallelRows {
public:
    // workers: threads besides the caller (0: every block runs on the caller).
    explicit ParallelRows(int workers);
    ~ParallelRows();
    ParallelRows(const ParallelRows&) = delete;
    ParallelRows& operator=(const ParallelRows&) = delete;

    // The process-wide pool: one worker per processor beyond the first.
    static ParallelRows& Shared();

    int Workers() const { return static_cast<int>(threads_.size()); }

    // Calls block(index) for every index in 0..blocks-1, on the caller and the workers; returns when
    // all are done. `block` must not throw.
    template <typename Block> void Run(int blocks, const Block& block)
    {
        if (blocks <= 1 || threads_.empty()) {
            for (int i = 0; i < blocks; ++i) {
                block(i);
            }
            return;
        }
        Job job;
        job.blocks = blocks;
        job.context = &block;
        job.run = [](const void* context, int index) { (*static_cast<const Block*>(context))(index); };
        RunJob(job);
    }

private:
    struct Job {
        int blocks = 0;
        const void* context = nullptr;
        void (*run)(const void*, int) = nullptr;
        int next = 0;     // guarded by mutex_
        int finished = 0; // guarded by mutex_
        int helpers = 0;  // workers inside the job, guarded by mutex_
        Job* link = nullptr;
    };

    void RunJob(Job& job);
    void WorkerLoop();
    void Unlink(Job& job);
    // Takes the next block of the job, or -1 when every block is taken. Called under the lock.
    static int Take(Job& job) { return job.next < job.blocks ? job.next++ : -1; }

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    Job* jobs_ = nullptr; // jobs with blocks left, oldest first
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace Tarnivex::Media
