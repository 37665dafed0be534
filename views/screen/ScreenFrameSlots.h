#pragma once

#include "session/ScreenImage.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace Tarnivex::Views {

// The newest decoded picture of each of the four screens, handed from the screen's decode thread to the UI
// thread without a lock and without allocating: per screen three image places, of which the decode thread
// owns one, the UI thread one, and the third is the newest picture, exchanged atomically; plus the flag
// that a render of that screen is queued. One decode thread per screen offers; the UI thread takes.
class ScreenFrameSlots {
public:
    static constexpr int Screens = 4;

    struct Offered {
        // The picture that the new one replaced before the UI thread took it: its buffer goes back.
        std::optional<Session::ScreenImage> Replaced;
        // True when the caller must queue a render of the screen (none was queued).
        bool PostRender = false;
    };

    // Decode thread of the image's screen (0 to 3; other screens are refused with an argument error).
    Offered Offer(Session::ScreenImage image);
    // UI thread: clears the screen's render flag, then takes its newest picture (none when it was taken).
    std::optional<Session::ScreenImage> Take(std::int32_t screen);
    // UI thread, when no decode thread offers any more (the session ended): every picture left.
    template <typename F> void Drain(F&& each)
    {
        for (std::int32_t s = 0; s < Screens; ++s)
            if (auto image = Take(s))
                each(std::move(*image));
    }

private:
    static constexpr std::uint8_t Fresh = 4; // beside the place index: the newest place holds a new picture

    struct Screen {
        std::array<std::optional<Session::ScreenImage>, 3> places;
        std::atomic<std::uint8_t> newest{2};
        std::uint8_t producer = 0; // the decode thread's place
        std::uint8_t consumer = 1; // the UI thread's place
        std::atomic<int> renderPending{0};
    };
    static Screen& At(std::array<Screen, Screens>& screens, std::int32_t screen);

    std::array<Screen, Screens> screens_;
};

} // namespace Tarnivex::Views
