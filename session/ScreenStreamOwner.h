#pragma once

#include "core/Event.h"
#include "media/video/ImageBufferPool.h"
#include "session/ClockSync.h"
#include "session/LatencyReport.h"
#include "session/LatencySamples.h"
#include "session/ScreenImage.h"
#include "session/TimeSpan.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

namespace Tarnivex::Session {

// What the screen streams of one session share: the clock and its origin, the picture pool, the counters,
// the clock synchronisation, the latency samples, the queue delays, the key-frame path to the peer and
// the image-ready subscribers. The screen session owns one for its whole life.
class ScreenStreamOwner {
public:
    using KeyFrameRequester = std::function<void(std::int32_t screen)>;
    using TraceSink = std::function<void(const QString&)>;

    // The clock origin is now. Trace lines go to the process's trace output unless a sink is given.
    explicit ScreenStreamOwner(const Core::TimeSource& time, TraceSink trace = {});

    // The monotonic time in ticks.
    TimeSpan Now() const { return TicksOf(time_, time_.GetTimestamp()); }
    TimeSpan SinceOrigin() const { return Now() - origin_; }
    TimeSpan Origin() const { return origin_; }
    void Trace(const QString& line) const;

    // Pixel buffers of the session's images.
    Media::PixelBufferPtr Rent(std::size_t minimumLength) { return pool_.Rent(minimumLength); }
    void ReturnImageBuffer(Media::PixelBufferPtr buffer) { pool_.Return(std::move(buffer)); }
    const Media::ImageBufferPool& Pool() const { return pool_; }

    std::int64_t DroppedUnits() const { return droppedUnits_.load(); }
    std::int64_t RepairedImages() const { return repairedImages_.load(); }
    std::int64_t DecodedImages() const { return decodedImages_.load(); }
    void AddDroppedUnit() { droppedUnits_.fetch_add(1); }
    void AddRepairedImage() { repairedImages_.fetch_add(1); }
    void AddDecodedImage() { decodedImages_.fetch_add(1); }

    // Raises target to value unless it is already at least as large.
    static void InterlockedMax(std::atomic<std::int32_t>& target, std::int32_t value);
    // A frame's queue delay: raises the maximum and joins the list of the next report.
    void AddQueueDelay(std::int32_t milliseconds);
    // The largest queue delay since the last call, reset to 0.
    std::int32_t TakeQueueDelayMax() { return maxQueueDelay_.exchange(0); }
    // The upper median of the delays since the last call (0 when none), and the list cleared.
    std::int32_t TakeQueueDelayMedian();

    ClockSync& Clocks() { return clockSync_; }
    // A pong from the agent; its screens become the encoder figures when it answers a pending ping.
    bool OnPong(std::uint32_t pingId, std::span<const ScreenClock> screens);

    LatencySamples& ArrivalSamples() { return arrival_; }
    LatencySamples& QueueSamples() { return queue_; }
    LatencySamples& DecodeSamples() { return decode_; }
    LatencySamples& ConvertSamples() { return convert_; }
    // The view presented an image.
    void ImageShown(const ScreenImage& image);
    LatencyReport Latency() const;

    // Key frames reach the peer through this once it exists; before, requests go nowhere.
    void SetKeyFrameRequester(KeyFrameRequester requester);
    void RequestKeyFrameFromPeer(std::int32_t screen) const;

    // Raised on the decode tasks; a handler owns the image's buffer and gives it back with
    // ReturnImageBuffer.
    Core::Event<const ScreenImage&> ImageReady;
    // False when nobody listens (the image's buffer then goes back to the pool).
    bool RaiseImageReady(const ScreenImage& image) const;

    // Cancelled when the session is disposed; it ends the decode loops.
    std::stop_token Cancellation() const { return cancellation_.get_token(); }
    void Cancel() { cancellation_.request_stop(); }

private:
    const Core::TimeSource& time_;
    TraceSink trace_;
    TimeSpan origin_;
    Media::ImageBufferPool pool_;
    std::atomic<std::int64_t> droppedUnits_{0};
    std::atomic<std::int64_t> repairedImages_{0};
    std::atomic<std::int64_t> decodedImages_{0};
    std::atomic<std::int32_t> maxQueueDelay_{0};
    std::mutex queueDelaysMutex_;
    std::vector<std::int32_t> queueDelays_;
    ClockSync clockSync_;
    mutable std::mutex encodersMutex_;
    std::vector<ScreenClock> encoders_;
    LatencySamples arrival_, queue_, decode_, convert_, display_, endToEnd_;
    std::atomic<std::shared_ptr<const KeyFrameRequester>> keyFrames_;
    std::stop_source cancellation_;
};

} // namespace Tarnivex::Session
