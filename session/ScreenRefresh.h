#pragma once

// Watches a full image that the view asked for: when none arrives within 3 s, the view reopens the
// session once.

#include <cstdint>

namespace Tarnivex::Session {

class ScreenRefresh {
public:
    static constexpr std::int64_t ReopenAfterMilliseconds = 3000;

    // Monotonic milliseconds at which the view asked for a full image; 0 when nothing is pending.
    std::int64_t Pending = 0;

    // The view asks for a full image now.
    void Request(std::int64_t nowMilliseconds);
    void ImageShown(std::int64_t nowMilliseconds);
    // True once when the asked-for image is 3 s late.
    bool ShouldReopen(std::int64_t nowMilliseconds);
};

} // namespace Tarnivex::Session
