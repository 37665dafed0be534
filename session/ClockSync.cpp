/*
 * Times numbered pings and takes the middle of a round trip as the moment the agent read its
 * screen clocks. StartPing records the sending time, OnPong consumes it to update the smoothed
 * round trip and the anchors, and CaptureTime extends a screen's anchor by an RTP difference. One
 * mutex guards all of this state.
 */
#include "session/ClockSync.h"

#include <cmath>
#include <sstream>

namespace Tarnivex::Session {

using Contracts::Screen::ScreenClock;

std::string ClockSync::Anchor::ToString() const
{
    std::ostringstream text;
    text << "Anchor { At = " << At.count() << ", RtpTimestamp = " << RtpTimestamp
         << ", RoundTrip = " << RoundTrip.count() << " }";
    return text.str();
}

TimeSpan ClockSync::RtpSpan(std::uint32_t from, std::uint32_t to)
{
    // The unsigned difference wraps and is then read as signed, so the span survives a clock
    // overflow: from 0xFFFFFFF0 to 0x10 is 32 ticks, or 3556 units of 100 ns. Timestamps more than
    // 2^31 ticks apart, about 6.6 hours, come out with the wrong direction.
    const auto difference = static_cast<std::int32_t>(to - from);
    return TimeSpan(std::llround(static_cast<double>(difference) * 1e7 / 90000.0));
}

std::uint32_t ClockSync::StartPing(TimeSpan now)
{
    std::lock_guard lock(mutex_);
    // Unanswered pings would pile up otherwise. A late pong to a dropped ping is simply not
    // recognized.
    if (pending_.size() >= MaxPendingPings) {
        pending_.clear();
    }
    const std::uint32_t id = ++lastPingId_;
    pending_[id] = now;
    return id;
}

bool ClockSync::OnPong(std::uint32_t pingId, std::span<const ScreenClock> screens, TimeSpan now)
{
    std::lock_guard lock(mutex_);
    const auto ping = pending_.find(pingId);
    if (ping == pending_.end()) {
        return false;
    }
    const TimeSpan sent = ping->second;
    // Removed before the other checks, so a repeated pong returns false.
    pending_.erase(ping);
    if (now < sent) {
        return false;
    }
    const TimeSpan rtt = now - sent;
    const double rttMs = Milliseconds(rtt);
    // The first sample is taken whole, later ones by a quarter: 40 ms and then 60 ms give 45 ms.
    roundTrip_ = roundTrip_ ? *roundTrip_ + 0.25 * (rttMs - *roundTrip_) : rttMs;
    // Half the round trip, to the nearest tick, halves to even.
    std::int64_t half = rtt.count() / 2;
    // A round trip of 5 ticks gives 2, one of 7 gives 4.
    if (rtt.count() % 2 != 0 && half % 2 != 0) {
        ++half;
    }
    const TimeSpan mid = sent + TimeSpan(half);
    for (const ScreenClock& clock : screens) {
        const auto old = anchors_.find(clock.Screen);
        if (old != anchors_.end()) {
            const Anchor& a = old->second;
            const TimeSpan predicted = a.At + RtpSpan(a.RtpTimestamp, clock.RtpTimestamp);
            // The midpoint can be off by half the round trip, so an anchor from a shorter one is
            // kept while it is at most 10 seconds old and still agrees. With round trips of 20 and
            // 40 ms the two may differ by 35 ms; beyond that the clock is taken to have moved and
            // the new anchor wins.
            const bool keep =
                a.RoundTrip < rtt && now - a.At <= AnchorLifetime &&
                std::abs(Milliseconds(predicted - mid)) <= Milliseconds(rtt + a.RoundTrip) * 0.5 + 5;
            if (keep) {
                continue;
            }
        }
        anchors_[clock.Screen] = Anchor{mid, clock.RtpTimestamp, rtt};
    }
    return true;
}

std::optional<TimeSpan> ClockSync::CaptureTime(std::int32_t screen, std::uint32_t rtpTimestamp) const
{
    std::lock_guard lock(mutex_);
    const auto anchor = anchors_.find(screen);
    if (anchor == anchors_.end()) {
        return std::nullopt;
    }
    return anchor->second.At + RtpSpan(anchor->second.RtpTimestamp, rtpTimestamp);
}

std::optional<double> ClockSync::RoundTripMilliseconds() const
{
    std::lock_guard lock(mutex_);
    return roundTrip_;
}

std::optional<ClockSync::Anchor> ClockSync::AnchorOf(std::int32_t screen) const
{
    std::lock_guard lock(mutex_);
    const auto anchor = anchors_.find(screen);
    if (anchor == anchors_.end()) {
        return std::nullopt;
    }
    return anchor->second;
}

} // namespace Tarnivex::Session
