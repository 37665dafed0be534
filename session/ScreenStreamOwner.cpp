#include "session/ScreenStreamOwner.h"

#include "core/Trace.h"

#include <algorithm>

namespace Tarnivex::Session {

ScreenStreamOwner::ScreenStreamOwner(const Core::TimeSource& time, TraceSink trace)
    : time_(time), trace_(std::move(trace)), origin_(Now())
{
    queueDelays_.reserve(256);
}

void ScreenStreamOwner::Trace(const QString& line) const
{
    if (trace_) {
        trace_(line);
    } else {
        Core::Trace(line);
    }
}

void ScreenStreamOwner::InterlockedMax(std::atomic<std::int32_t>& target, std::int32_t value)
{
    std::int32_t current = target.load();
    while (current < value && !target.compare_exchange_weak(current, value)) {
    }
}

void ScreenStreamOwner::AddQueueDelay(std::int32_t milliseconds)
{
    InterlockedMax(maxQueueDelay_, milliseconds);
    std::lock_guard lock(queueDelaysMutex_);
    queueDelays_.push_back(milliseconds);
}

std::int32_t ScreenStreamOwner::TakeQueueDelayMedian()
{
    std::lock_guard lock(queueDelaysMutex_);
    if (queueDelays_.empty()) {
        return 0;
    }
    std::sort(queueDelays_.begin(), queueDelays_.end());
    const std::int32_t median = queueDelays_[queueDelays_.size() / 2];
    queueDelays_.clear();
    return median;
}

bool ScreenStreamOwner::OnPong(std::uint32_t pingId, std::span<const ScreenClock> screens)
{
    if (!clockSync_.OnPong(pingId, screens, SinceOrigin())) {
        return false;
    }
    std::lock_guard lock(encodersMutex_);
    encoders_.assign(screens.begin(), screens.end());
    return true;
}

void ScreenStreamOwner::ImageShown(const ScreenImage& image)
{
    const TimeSpan now = Now();
    display_.Add(Milliseconds(now - TimeSpan(image.Timing.DecodedAt)));
    if (const std::optional<TimeSpan> captured =
            clockSync_.CaptureTime(image.Screen, image.Timing.RtpTimestamp)) {
        endToEnd_.Add(Milliseconds(now - origin_ - *captured));
    }
}

LatencyReport ScreenStreamOwner::Latency() const
{
    LatencyReport report;
    report.RoundTrip = clockSync_.RoundTripMilliseconds();
    {
        std::lock_guard lock(encodersMutex_);
        report.Encoders = encoders_;
    }
    report.Arrival = arrival_.Summary();
    report.Queue = queue_.Summary();
    report.Decode = decode_.Summary();
    report.Convert = convert_.Summary();
    report.Display = display_.Summary();
    report.EndToEnd = endToEnd_.Summary();
    return report;
}

void ScreenStreamOwner::SetKeyFrameRequester(KeyFrameRequester requester)
{
    keyFrames_.store(requester ? std::make_shared<const KeyFrameRequester>(std::move(requester)) : nullptr);
}

void ScreenStreamOwner::RequestKeyFrameFromPeer(std::int32_t screen) const
{
    if (const std::shared_ptr<const KeyFrameRequester> requester = keyFrames_.load()) {
        (*requester)(screen);
    }
}

bool ScreenStreamOwner::RaiseImageReady(const ScreenImage& image) const
{
    if (!ImageReady.HasSubscribers()) {
        return false;
    }
    ImageReady.Raise(image);
    return true;
}

} // namespace Tarnivex::Session
