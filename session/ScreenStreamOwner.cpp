/*
 * Routes received frames to one decode stream per screen and gathers what those streams measure.
 * Follow subscribes to the peer, and Receive finds or creates the stream and queues the unit. The
 * streams call back with delays, drops, key frame requests and pictures, which end up in reports,
 * in the latency summary or with subscribers. Transport, decode and reporting threads meet here,
 * so shared state is atomic or has a small lock of its own. An orderly end closes the queues,
 * waits for the streams and then disposes them.
 */
#include "session/ScreenStreamOwner.h"

#include "core/Trace.h"
#include "media/video/VideoLimits.h"
#include "session/ScreenStream.h"
#include "transport/rtc/ScreenReceiverPeer.h"

#include <algorithm>

namespace Tarnivex::Session {

using Tarnivex::Contracts::Screen::ScreenClock;

// Screen numbers from the peer index the arrays here, so both limits must agree.
static_assert(ScreenStreamOwner::MaxScreens == Transport::ScreenReceiverPeer::MaxScreens);

ScreenStreamOwner::ScreenStreamOwner(const Core::TimeSource& time, TraceSink trace, DecoderFactory decoders)
    : time_(time), trace_(std::move(trace)), origin_(Now()),
      decoders_(decoders ? std::move(decoders) : ScreenStream::DefaultDecoders())
{
    // Clearing the list keeps its capacity, so up to 256 delays between two reports need no new
    // allocation.
    queueDelays_.reserve(256);
}

ScreenStreamOwner::~ScreenStreamOwner()
{
    // The subscription ends first, so that no later frame creates a stream in a slot already
    // emptied below.
    frames_.Reset();
    Cancel();
    for (auto& slot : streams_)
        if (const auto stream = slot.exchange(nullptr)) {
            // The decode thread must have ended before its decoder is freed.
            stream->Stop();
            stream->Dispose();
        }
}

void ScreenStreamOwner::Follow(Transport::ScreenReceiverPeer& peer)
{
    frames_ = peer.FrameReceived.Subscribe(
        [this](Transport::RtcPeer&, const Transport::ReceivedFrame& frame) { Receive(frame); });
}

void ScreenStreamOwner::Receive(const Transport::ReceivedFrame& frame)
{
    const std::span<const std::uint8_t> unit{reinterpret_cast<const std::uint8_t*>(frame.Data.constData()),
                                             static_cast<std::size_t>(frame.Data.size())};
    // No stream means either an unknown screen number, which is ignored, or a cancelled session,
    // which counts as a drop.
    if (const auto stream = StreamOf(frame.Screen))
        stream->Enqueue(unit, frame.RtpTimestamp, frame.Key);
    else if (IsScreen(frame.Screen))
        AddDroppedUnits(UnitDrop::SessionEnded); // a first frame once the session is cancelled
}

void ScreenStreamOwner::OnDeclaredPicture(std::int32_t screen, const Media::DeclaredPicture& declared)
{
    // A set that cannot be read gives no size to show (its unit was refused all the same).
    if (!IsScreen(screen) || !declared.Size)
        return;
    // The flag limits the event to one per run of oversized pictures: three in a row raise it
    // once, and a fitting one in between arms it again.
    auto& refused = refused_[static_cast<std::size_t>(screen)];
    if (Media::VideoLimits::Fits(declared.Size->Width, declared.Size->Height))
        refused.store(false);
    else if (!refused.exchange(true))
        PictureRefused.Raise(RefusedPicture{screen, declared.Size->Width, declared.Size->Height});
}

std::int64_t ScreenStreamOwner::DroppedUnits() const
{
    std::int64_t all = 0;
    // The counters are read one after the other, so the sum may miss a drop added meanwhile; the
    // next call includes it.
    for (const auto& count : droppedUnits_)
        all += count.load();
    return all;
}

std::shared_ptr<ScreenStream> ScreenStreamOwner::ExistingStream(std::int32_t screen) const
{
    return IsScreen(screen) ? streams_[static_cast<std::size_t>(screen)].load() : nullptr;
}

std::shared_ptr<ScreenStream> ScreenStreamOwner::StreamOf(std::int32_t screen)
{
    // Existing streams are found without the lock, which is the path of nearly every frame. The
    // slot is read again under the lock, because another thread may have filled it in between.
    if (auto stream = ExistingStream(screen))
        return stream;
    if (!IsScreen(screen) || cancellation_.stop_requested())
        return nullptr;
    std::lock_guard lock(streamsMutex_);
    auto& slot = streams_[static_cast<std::size_t>(screen)];
    if (auto stream = slot.load())
        return stream;
    // A decoder that cannot be made loses this frame; the next one tries again.
    auto stream = std::make_shared<ScreenStream>(*this, screen, decoders_);
    slot.store(stream);
    return stream;
}

void ScreenStreamOwner::RequestKeyFrame(std::int32_t screen)
{
    if (const auto stream = ExistingStream(screen))
        stream->RequestKeyFrameThrottled();
    else
        RequestKeyFrameFromPeer(screen);
}

void ScreenStreamOwner::RequestFullImage(std::int32_t screen)
{
    if (const auto stream = ExistingStream(screen))
        stream->RestartKeyFrameThrottle();
    if (IsScreen(screen))
        RequestKeyFrameFromPeer(screen);
}

void ScreenStreamOwner::CompleteQueues()
{
    for (auto& slot : streams_)
        if (const auto stream = slot.load())
            stream->CompleteQueue();
}

QCoro::Task<void> ScreenStreamOwner::StopStreamsAsync()
{
    // Streams are awaited one by one. Closing all queues first with CompleteQueues lets their
    // threads finish side by side, and the local pointer keeps each stream alive while this is
    // suspended.
    for (auto& slot : streams_)
        if (const auto stream = slot.load()) {
            auto stopped = stream->StopAsync();
            co_await stopped;
        }
}

void ScreenStreamOwner::DisposeStreams()
{
    // The tasks must have stopped by now. The streams stay in their slots, where the destructor
    // finds them already stopped and disposed.
    for (auto& slot : streams_)
        if (const auto stream = slot.load())
            stream->Dispose();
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
    // A failed exchange reloads current, and the loop ends once the stored value is at least as
    // large: 30 against a stored 40 changes nothing.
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
    // With an even count this takes the upper of the two middle values: 10, 20, 30, 40 give 30.
    const std::int32_t median = queueDelays_[queueDelays_.size() / 2];
    queueDelays_.clear();
    return median;
}

bool ScreenStreamOwner::OnPong(std::uint32_t pingId, std::span<const ScreenClock> screens)
{
    // A pong that the clock synchronisation refuses leaves the last encoder values in place.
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
    // DecodedAt is a plain clock reading, so the origin plays no part here, unlike in the capture
    // time below.
    display_.Add(Milliseconds(now - TimeSpan(image.Timing.DecodedAt)));
    if (const std::optional<TimeSpan> captured =
            clockSync_.CaptureTime(image.Screen, image.Timing.RtpTimestamp)) {
        // The capture time counts from the origin: shown at 12 s with origin 10 s and capture at
        // 1.9 s gives 100 ms.
        const double endToEnd = Milliseconds(now - origin_ - *captured);
        endToEnd_.Add(endToEnd);
        endToEndHistory_.Add(endToEnd);
    }
}

LatencyReport ScreenStreamOwner::Latency() const
{
    LatencyReport report;
    report.RoundTrip = clockSync_.RoundTripMilliseconds();
    {
        // The lock covers only the copy of the encoder list; the other figures are read separately
        // and may be from slightly different moments.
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
    // An empty function is stored as a null pointer, so callers need to test only the pointer.
    keyFrames_.store(requester ? std::make_shared<const KeyFrameRequester>(std::move(requester)) : nullptr);
}

void ScreenStreamOwner::RequestKeyFrameFromPeer(std::int32_t screen) const
{
    // The local pointer keeps the requester alive during the call, even if another thread replaces
    // it.
    if (const std::shared_ptr<const KeyFrameRequester> requester = keyFrames_.load()) {
        (*requester)(screen);
    }
}

bool ScreenStreamOwner::RaiseImageReady(const ScreenImage& image) const
{
    // False tells the caller that nobody took the picture and that its buffer is still the
    // caller's to return.
    if (!ImageReady.HasSubscribers()) {
        return false;
    }
    ImageReady.Raise(image);
    return true;
}

} // namespace Tarnivex::Session
