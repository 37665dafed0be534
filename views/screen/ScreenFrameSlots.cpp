/*
 * Hands pictures from a decode thread to the UI thread by swapping place indexes atomically: Offer
 * and Take each trade their own place for the published one, so the three indexes stay distinct
 * and neither thread touches a place the other holds.
 */
#include "views/screen/ScreenFrameSlots.h"

#include "core/Errors.h"

namespace Tarnivex::Views {

ScreenFrameSlots::Screen& ScreenFrameSlots::At(std::array<Screen, Screens>& screens, std::int32_t screen)
{
    if (screen < 0 || screen >= Screens)
        throw Core::ArgumentOutOfRangeError("screen");
    return screens[std::size_t(screen)];
}

ScreenFrameSlots::Offered ScreenFrameSlots::Offer(Session::ScreenImage image)
{
    Screen& s = At(screens_, image.Screen);
    s.places[s.producer] = std::move(image);
    // On the first offer place 0 is published as 4 (0 | Fresh), and the old value 2 becomes the
    // producer's place.
    const std::uint8_t previous =
        s.newest.exchange(std::uint8_t(s.producer | Fresh), std::memory_order_acq_rel);
    s.producer = std::uint8_t(previous & 3);
    Offered result;
    if (previous & Fresh)
        result.Replaced = std::move(s.places[s.producer]);
    s.places[s.producer].reset();
    result.PostRender = s.renderPending.exchange(1, std::memory_order_acq_rel) == 0;
    return result;
}

std::optional<Session::ScreenImage> ScreenFrameSlots::Take(std::int32_t screen)
{
    Screen& s = At(screens_, screen);
    // Cleared before the look at the newest place, so a picture published after that look queues
    // another render.
    s.renderPending.exchange(0, std::memory_order_acq_rel);
    // Only this thread clears the fresh mark, so a fresh newest place stays fresh until the exchange.
    if (!(s.newest.load(std::memory_order_acquire) & Fresh))
        return std::nullopt;
    const std::uint8_t previous = s.newest.exchange(s.consumer, std::memory_order_acq_rel);
    s.consumer = std::uint8_t(previous & 3);
    std::optional<Session::ScreenImage> image = std::move(s.places[s.consumer]);
    s.places[s.consumer].reset();
    return image;
}

} // namespace Tarnivex::Views
