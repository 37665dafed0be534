/*
 * Carries access units from the transport thread to a decode thread through a fixed ring, and
 * hands finished pictures to the owner. Enqueue copies a unit into a recycled buffer, Take moves
 * it into current_, DecodeOne decodes it and OnImage passes the picture on. After an overflow or a
 * growing backlog, units are skipped until a key frame, because later ones build on pictures that
 * were lost. Shutdown closes the queue, joins the thread and only then frees the decoder.
 */
#include "session/ScreenStream.h"
#include "core/ErrorSink.h"

#include "media/video/FfmpegH264Decoder.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <cmath>
#include <limits>
#include <new>
#include <sstream>
#include <typeinfo>

namespace Tarnivex::Session {
namespace {

// Marks that no key frame was requested yet. It must be tested before any subtraction, since now
// minus this value would overflow.
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min();

using Core::TypeName;

std::int32_t ToInt32(double milliseconds)
{
    if (std::isnan(milliseconds)) {
        return 0;
    }
    // 2^31 and above do not fit and are pinned to the maximum; smaller values lose their fraction,
    // so 2.9 becomes 2.
    if (milliseconds >= 2147483648.0) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(milliseconds);
}

} // namespace

std::string ScreenStream::AccessUnit::ToString() const
{
    std::ostringstream text;
    text << "AccessUnit { Data = " << Data.size() << " octets, RtpTimestamp = " << RtpTimestamp
         << ", ArrivedAt = " << ArrivedAt << " }";
    return text.str();
}

ScreenStream::DecoderFactory ScreenStream::DefaultDecoders()
{
    return [] { return Media::H264Decoders::Create(); };
}

ScreenStream::ScreenStream(ScreenStreamOwner& owner, std::int32_t screen, const DecoderFactory& decoders)
    : owner_(owner), screen_(screen), cancellation_(owner.Cancellation()), decoder_(decoders()),
      lastKeyFrameRequest_(kNever)
{
    rent_ = [this](std::size_t length) { return owner_.Rent(length); };
    onImage_ = [this](const Media::DecodedImage& image) { OnImage(image); };
    // Started last, because the loop may use the decoder and both callbacks at once.
    task_ = std::thread([this, stop = cancellation_]() mutable { DecodeLoop(stop); });
}

ScreenStream::~ScreenStream()
{
    Stop();
    Dispose();
}

void ScreenStream::Enqueue(std::span<const std::uint8_t> data, std::uint32_t rtpTimestamp, bool key)
{
    const TimeSpan now = owner_.Now();
    const TimeSpan arrival = now - owner_.Origin();
    owner_.AddQueueDelay(ToInt32(queueDelay_.Add(rtpTimestamp, arrival)));
    // Both times count from the owner's origin, so their difference is the delay from capture to
    // arrival. Without a capture time for this screen no sample is added.
    if (const std::optional<TimeSpan> captured = owner_.Clocks().CaptureTime(screen_, rtpTimestamp)) {
        owner_.ArrivalSamples().Add(Milliseconds(arrival - *captured));
    }
    // Counted before the unit becomes visible, so the decode thread cannot subtract it first and
    // bring the count below zero; a unit that is not queued is taken back below.
    backlog_.fetch_add(1);
    bool written = false;
    bool closed = false;
    {
        std::lock_guard lock(mutex_);
        // Once the session is cancelled the task takes nothing more.
        closed = completed_ || cancellation_.stop_requested();
        if (!closed && count_ < QueueCapacity) {
            // The ring wraps: with head 35 and 2 units waiting, the new one goes to slot 37 % 36 =
            // 1.
            AccessUnit& slot = queue_[(head_ + count_) % QueueCapacity];
            // Waiting units and spare buffers add up to QueueCapacity whenever the lock is free,
            // so room in the queue means that a spare exists.
            slot.Data = std::move(spare_[--spareCount_]);
            // A unit of 100,000 bytes reserves 150,000.
            if (slot.Data.capacity() < data.size()) {
                // Room for somewhat larger units, so that the next key frame fits as well.
                slot.Data.reserve(data.size() + data.size() / 2);
            }
            slot.Data.assign(data.begin(), data.end());
            slot.RtpTimestamp = rtpTimestamp;
            slot.ArrivedAt = now.count();
            slot.Key = key;
            ++count_;
            written = true;
        }
    }
    if (written) {
        available_.notify_one();
        return;
    }
    backlog_.fetch_sub(1);
    if (closed) {
        owner_.AddDroppedUnits(UnitDrop::SessionEnded);
        return;
    }
    // The lost unit leaves a gap in the stream. The decode thread picks this flag up with its next
    // unit and waits for a key frame.
    overflow_.store(1);
    owner_.AddDroppedUnits(UnitDrop::QueueFull);
    RequestKeyFrameThrottled();
}

void ScreenStream::RequestKeyFrameThrottled()
{
    const std::int64_t now = owner_.Now().count();
    const std::int64_t last = lastKeyFrameRequest_.load();
    // A request exactly one second after the last is still held back; one tick later it passes.
    if (last != kNever && now - last <= KeyFrameInterval.count()) {
        return;
    }
    lastKeyFrameRequest_.store(now);
    owner_.RequestKeyFrameFromPeer(screen_);
}

void ScreenStream::RestartKeyFrameThrottle()
{
    lastKeyFrameRequest_.store(owner_.Now().count());
}

bool ScreenStream::Take(AccessUnit& unit, std::stop_token& stop)
{
    std::unique_lock lock(mutex_);
    // On cancellation the wait returns the predicate's value, so units already queued are still
    // handed out before the loop ends.
    if (!available_.wait(lock, stop, [this] { return count_ > 0 || completed_; })) {
        return false; // cancelled
    }
    if (count_ == 0) {
        return false; // completed and drained
    }
    AccessUnit& slot = queue_[head_];
    // The previous unit's buffer goes back on the stack before the next one is moved in. Only
    // ownership changes hands here, so the lock is held briefly whatever the unit's size.
    spare_[spareCount_++] = std::move(unit.Data);
    unit.Data = std::move(slot.Data);
    unit.RtpTimestamp = slot.RtpTimestamp;
    unit.ArrivedAt = slot.ArrivedAt;
    unit.Key = slot.Key;
    head_ = (head_ + 1) % QueueCapacity;
    --count_;
    return true;
}

void ScreenStream::DecodeLoop(std::stop_token stop)
{
    try {
        // A cancelled session ends the loop as a stop does: nothing went wrong, so nothing is traced.
        while (Take(current_, stop)) {
            DecodeOne(current_);
        }
    } catch (const std::bad_alloc&) {
        // Out of memory ends the task without a trace line.
    } catch (const std::exception& error) {
        // Join reads this after the thread has ended, so it needs no lock.
        stopError_ = error.what();
    }
}

void ScreenStream::DecodeOne(AccessUnit& unit)
{
    // The number of units still waiting behind this one: a backlog of 5 leaves 4.
    const std::int32_t remaining = backlog_.fetch_sub(1) - 1;
    try {
        const bool isIdr = unit.Key;
        if (overflow_.exchange(0) == 1) {
            waitingForIdr_ = true;
        }
        // With 4 or more units waiting, decoding them all would keep the picture late, so it jumps
        // to the next key frame. If this unit is already one, the wait ends at once below.
        if (remaining > BacklogLimit && !waitingForIdr_) {
            waitingForIdr_ = true;
            RequestKeyFrameThrottled();
        }
        if (waitingForIdr_) {
            if (!isIdr) {
                owner_.AddDroppedUnits(UnitDrop::AwaitingKeyFrame);
                RequestKeyFrameThrottled();
                return;
            }
            waitingForIdr_ = false;
        }
        const bool continuityOk = continuity_.Accept(unit.Data);
        decodeStart_ = owner_.Now();
        owner_.QueueSamples().Add(Milliseconds(decodeStart_ - TimeSpan(unit.ArrivedAt)));
        // The flag is true when nothing waits behind this unit, which marks it as the newest
        // picture of a burst.
        const int result = decoder_->Decode(unit.Data, remaining == 0, rent_, onImage_);
        // The decoder's own reading of the parameter sets, the one it refused the unit by.
        if (const std::optional<Media::DeclaredPicture> declared = decoder_->LastDeclared())
            owner_.OnDeclaredPicture(screen_, *declared);
        // A break in continuity counts as damage even when the decoder reports success.
        if (result != 0 || !continuityOk) {
            owner_.AddRepairedImage();
            RequestKeyFrameThrottled();
        }
    } catch (const std::bad_alloc&) {
        // Rethrown so that DecodeLoop ends the task; other exceptions cost only this unit.
        throw;
    } catch (const std::exception& error) {
        QString line =
            QStringLiteral("Image écartée (écran %1) : %2 : %3")
                .arg(QString::number(screen_ + 1), TypeName(error), QString::fromUtf8(error.what()));
        if (line != lastDiscard_) {
            owner_.Trace(line);
            lastDiscard_ = std::move(line);
        }
    }
}

void ScreenStream::OnImage(const Media::DecodedImage& image)
{
    lastDiscard_.clear();
    owner_.AddDecodedImage();
    const TimeSpan now = owner_.Now();
    owner_.DecodeSamples().Add(Milliseconds(now - decodeStart_));
    owner_.ConvertSamples().Add(image.ConvertMilliseconds);
    // The timestamp comes from current_, so the decoder must deliver the picture before the next
    // Take replaces that unit.
    const ScreenImage screenImage{screen_, image, ImageTiming{current_.RtpTimestamp, now.count()}};
    // Without a subscriber nobody would give the rented buffer back, so it is returned here.
    if (!owner_.RaiseImageReady(screenImage)) {
        owner_.ReturnImageBuffer(image.Bgra);
    }
}

void ScreenStream::CompleteQueue()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the lock; otherwise the decode thread could miss the wake-up between testing
        // the condition and going to sleep.
        completed_ = true;
    }
    available_.notify_all();
}

void ScreenStream::Join()
{
    std::lock_guard lock(joinMutex_);
    // A second caller waits on joinMutex_ and then finds the thread already joined, so stopping
    // twice does no harm.
    if (!task_.joinable()) {
        return;
    }
    task_.join();
    {
        // Once cancelled, the task ends as soon as it finds the queue empty, and what came in before the
        // queue was closed stays there: dropped, and counted.
        std::lock_guard lock(mutex_);
        // This also counts the units left behind when an error ended the loop.
        if (count_ > 0) {
            owner_.AddDroppedUnits(UnitDrop::SessionEnded, static_cast<std::int64_t>(count_));
            for (; count_ > 0; --count_, head_ = (head_ + 1) % QueueCapacity)
                spare_[spareCount_++] = std::move(queue_[head_].Data);
        }
    }
    if (!stopError_.empty()) {
        owner_.Trace(QStringLiteral("Décodage de l'écran %1 arrêté sur erreur : %2")
                         .arg(QString::number(screen_ + 1), QString::fromStdString(stopError_)));
        stopError_.clear();
    }
}

void ScreenStream::Stop()
{
    CompleteQueue();
    Join();
}

QCoro::Task<> ScreenStream::StopAsync()
{
    CompleteQueue();
    // The worker uses this object directly, so the caller must keep the stream alive until the
    // wait completes.
    QFuture<void> joined = QtConcurrent::run([this] { Join(); });
    co_await joined;
}

void ScreenStream::Dispose()
{
    // A repeated call finds no decoder and does nothing, so the destructor may follow an explicit
    // Dispose.
    if (decoder_) {
        decoder_->Dispose();
        decoder_.reset();
    }
}

} // namespace Tarnivex::Session
