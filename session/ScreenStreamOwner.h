#pragma once

#include "core/Event.h"
#include "media/video/ImageBufferPool.h"
#include "session/ClockSync.h"
#include "session/LatencyHistogram.h"
#include "session/LatencyReport.h"
#include "session/LatencySamples.h"
#include "session/ScreenImage.h"
#include "session/TimeSpan.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <vector>

namespace Tarnivex::Media {
class IH264Decoder;
struct DeclaredPicture;
} // namespace Tarnivex::Media
namespace Tarnivex::Transport {
class ScreenReceiverPeer;
struct ReceivedFrame;
} // namespace Tarnivex::Transport

namespace Tarnivex::Session {

class ScreenStream;

// Why an access unit that arrived was never decoded.
enum class UnitDrop {
    QueueFull,        // its screen's queue was full
    AwaitingKeyFrame, // skipped up to the next key frame, after a full queue or a backlog
    SessionEnded,     // it arrived once the queue was closed, or was still queued when the decoding ended
};

// A screen whose stream declares a picture beyond what the console shows: its decoder refuses every
// picture of it, so none will come.
struct RefusedPicture {
    std::int32_t Screen = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
};

// The screen streams of one session and what they share: the four streams themselves (each made on its
// screen's first frame), the clock and its origin, the picture pool, the counters, the clock
// synchronisation, the latency samples, the queue delays, the key-frame path to the peer and the
// image-ready subscribers. The screen session owns one for its whole life.
//
// Threads: frames arrive on the WebRTC library's thread and are queued, never decoded there; each stream
// decodes on a thread of its own and raises ImageReady there; the counters, samples and pool are shared
// by those threads, the report tick and the view, each by atomics or a lock of its own.
class ScreenStreamOwner {
public:
    using KeyFrameRequester = std::function<void(std::int32_t screen)>;
    using TraceSink = std::function<void(const QString&)>;
    // The same type as ScreenStream::DecoderFactory.
    using DecoderFactory = std::function<std::unique_ptr<Media::IH264Decoder>()>;
    static constexpr std::int32_t MaxScreens = 4;

    // The clock origin is now. Trace lines go to the process's trace output unless a sink is given; the
    // streams' decoders come from the decoding library unless a factory is given.
    explicit ScreenStreamOwner(const Core::TimeSource& time, TraceSink trace = {},
                               DecoderFactory decoders = {});
    // Stops and frees the streams that a disposal left.
    ~ScreenStreamOwner();
    ScreenStreamOwner(const ScreenStreamOwner&) = delete;
    ScreenStreamOwner& operator=(const ScreenStreamOwner&) = delete;

    // Queues the frames the peer receives from now on, until this goes.
    void Follow(Transport::ScreenReceiverPeer& peer);
    // Queues one access unit on its screen's stream, made on the screen's first frame; when it cannot be
    // made (no decoder), the frame is lost and the next one tries again. Nothing is made once cancelled.
    void Receive(const Transport::ReceivedFrame& frame);
    std::shared_ptr<ScreenStream> StreamOf(std::int32_t screen);
    std::shared_ptr<ScreenStream> ExistingStream(std::int32_t screen) const;
    static bool IsScreen(std::int32_t screen) { return screen >= 0 && screen < MaxScreens; }

    // A throttled key frame through the screen's stream, else straight from the peer.
    void RequestKeyFrame(std::int32_t screen);
    // A key frame now: the stream's throttle starts again, and the peer is asked directly.
    void RequestFullImage(std::int32_t screen);

    // The disposal's steps: no more writes; wait for the decode tasks; free the decoders.
    void CompleteQueues();
    QCoro::Task<void> StopStreamsAsync();
    void DisposeStreams();

    // The monotonic time in ticks.
    TimeSpan Now() const { return TicksOf(time_, time_.GetTimestamp()); }
    TimeSpan SinceOrigin() const { return Now() - origin_; }
    TimeSpan Origin() const { return origin_; }
    void Trace(const QString& line) const;

    // Pixel buffers of the session's images.
    Media::PixelBufferPtr Rent(std::size_t minimumLength) { return pool_.Rent(minimumLength); }
    void ReturnImageBuffer(Media::PixelBufferPtr buffer) { pool_.Return(std::move(buffer)); }
    const Media::ImageBufferPool& Pool() const { return pool_; }

    // Every unit dropped, and those dropped for one reason.
    std::int64_t DroppedUnits() const;
    std::int64_t DroppedUnits(UnitDrop reason) const
    {
        return droppedUnits_[static_cast<std::size_t>(reason)].load();
    }
    std::int64_t RepairedImages() const { return repairedImages_.load(); }
    std::int64_t DecodedImages() const { return decodedImages_.load(); }
    void AddDroppedUnits(UnitDrop reason, std::int64_t count = 1)
    {
        droppedUnits_[static_cast<std::size_t>(reason)].fetch_add(count);
    }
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
    bool OnPong(std::uint32_t pingId, std::span<const Contracts::Screen::ScreenClock> screens);

    LatencySamples& ArrivalSamples() { return arrival_; }
    LatencySamples& QueueSamples() { return queue_; }
    LatencySamples& DecodeSamples() { return decode_; }
    LatencySamples& ConvertSamples() { return convert_; }
    // The view presented an image.
    void ImageShown(const ScreenImage& image);
    LatencyReport Latency() const;
    // Every capture-to-view latency of the session, where `Latency()` keeps only the recent ones: a window
    // of any length is two readings apart (`LatencyCounts::Since`).
    LatencyCounts EndToEndCounts() const { return endToEndHistory_.Read(); }

    // Key frames reach the peer through this once it exists; before, requests go nowhere.
    void SetKeyFrameRequester(KeyFrameRequester requester);
    void RequestKeyFrameFromPeer(std::int32_t screen) const;

    // Raised on the decode tasks; a handler owns the image's buffer and gives it back with
    // ReturnImageBuffer.
    Core::Event<const ScreenImage&> ImageReady;
    // False when nobody listens (the image's buffer then goes back to the pool).
    bool RaiseImageReady(const ScreenImage& image) const;

    // Raised on a screen's decode thread when its decoder refused a unit whose parameter sets declare a
    // picture beyond what the console shows; again for that screen only once it declared one that fits in
    // between.
    Core::Event<const RefusedPicture&> PictureRefused;
    // What the decoder of a screen read from a unit's parameter sets (its stream's decode thread).
    void OnDeclaredPicture(std::int32_t screen, const Media::DeclaredPicture& declared);

    // Cancelled when the session is disposed; it ends the decode loops.
    std::stop_token Cancellation() const { return cancellation_.get_token(); }
    void Cancel() { cancellation_.request_stop(); }

private:
    const Core::TimeSource& time_;
    TraceSink trace_;
    TimeSpan origin_;
    Media::ImageBufferPool pool_;
    std::array<std::atomic<std::int64_t>, 3> droppedUnits_{};
    std::atomic<std::int64_t> repairedImages_{0};
    std::atomic<std::int64_t> decodedImages_{0};
    std::atomic<std::int32_t> maxQueueDelay_{0};
    std::mutex queueDelaysMutex_;
    std::vector<std::int32_t> queueDelays_;
    ClockSync clockSync_;
    mutable std::mutex encodersMutex_;
    std::vector<Contracts::Screen::ScreenClock> encoders_;
    LatencySamples arrival_, queue_, decode_, convert_, display_, endToEnd_;
    LatencyHistogram endToEndHistory_;
    std::atomic<std::shared_ptr<const KeyFrameRequester>> keyFrames_;
    std::stop_source cancellation_;

    std::array<std::atomic<bool>, MaxScreens> refused_{};

    DecoderFactory decoders_;
    std::mutex streamsMutex_;
    std::array<std::atomic<std::shared_ptr<ScreenStream>>, MaxScreens> streams_;

    // Last, so that it ends first.
    Core::Subscription frames_;
};

} // namespace Tarnivex::Session
