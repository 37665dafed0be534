#pragma once

// What the receive path does per RTP packet, access unit and data-channel message: the copies it makes of
// the bytes and the locks it takes, counted in a build configured with -DKESTOVA_BENCH_COUNTERS=ON only (the
// benchmarks print them); otherwise every count compiles to nothing. A raised event's own calls of its
// handlers (two locks a handler, core/Event.h) are not counted: they are the same whatever the path.

#include "BuildConfig.h"

#include <atomic>
#include <cstdint>

namespace Tarnivex::Transport::Native {

struct RtcCounters {
    std::atomic<std::uint64_t> packets{0};
    std::atomic<std::uint64_t> packetLocks{0};
    std::atomic<std::uint64_t> units{0};
    std::atomic<std::uint64_t> unitCopies{0}; // after the depacketizer, in transport
    std::atomic<std::uint64_t> unitLocks{0};
    std::atomic<std::uint64_t> messages{0};
    std::atomic<std::uint64_t> messageCopies{0};
    std::atomic<std::uint64_t> messageLocks{0};

    static RtcCounters& Instance()
    {
        static RtcCounters counters;
        return counters;
    }
    static void Count(std::atomic<std::uint64_t> RtcCounters::*counter, std::uint64_t by = 1)
    {
        if constexpr (BuildConfig::BenchCounters)
            (Instance().*counter).fetch_add(by, std::memory_order_relaxed);
    }
};

} // namespace Tarnivex::Transport::Native
