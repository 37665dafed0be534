#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace Tarnivex::Session {

// The newest of a value that one thread puts, as often as its peer sends it, and another takes when it gets
// to it: a burst leaves one value waiting, never a queue of them, and only the first put after a take asks
// for the taker to be called. Safe from any thread.
template <class T> class NewestValue {
public:
    // Replaces what waits; true when nothing waited (the taker is to be called once more).
    bool Put(T value)
    {
        std::lock_guard lock(lock_);
        const bool first = !value_.has_value();
        value_ = std::move(value);
        return first;
    }
    std::optional<T> Take()
    {
        std::lock_guard lock(lock_);
        return std::exchange(value_, std::nullopt);
    }

private:
    std::mutex lock_;
    std::optional<T> value_;
};

} // namespace Tarnivex::Session
