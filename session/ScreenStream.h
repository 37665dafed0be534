#pragma once

#include "media/video/IH264Decoder.h"
#include "session/QueueDelayEstimator.h"
#include "session/ScreenStreamOwner.h"

#include "bitstream/FrameContinuity.h"

#include <QCoro/QCoroTask>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace Tarnivex::Session {

// One remote screen's decode path: a bounded queue of access units filled by the transport thread and a
// decode task that empties it, decodes, watches for damage and converts only the newest picture of a
// burst. Damage asks the agent for a key frame, at most once a second.
class ScreenStream {
public:
    struct AccessUnit {
        std::vector<std::uint8_t> Data; // one Annex B access unit
        std::uint32_t RtpTimestamp = 0;
        std::int64_t ArrivedAt = 0; // monotonic ticks
        bool Key = false;           // holds an IDR slice

        bool operator==(const AccessUnit&) const = default;
        std::string ToString() const;
    };
    using DecoderFactory = std::function<std::unique_ptr<Media::IH264Decoder>()>;

    static constexpr std::size_t QueueCapacity = 36;
    static constexpr std::int32_t BacklogLimit = 3;
    static constexpr TimeSpan KeyFrameInterval{10000000};

    // Makes the decoder and starts the decode task; throws when the decoder cannot be made (the decoding
    // library is missing, or it refuses).
    ScreenStream(ScreenStreamOwner& owner, std::int32_t screen,
                 const DecoderFactory& decoders = DefaultDecoders());
    // Stops the task if it still runs, then frees the decoder.
    ~ScreenStream();
    ScreenStream(const ScreenStream&) = delete;
    ScreenStream& operator=(const ScreenStream&) = delete;

    // Transport thread; never blocks. The bytes are copied. `key`: the unit holds an IDR slice, as the
    // peer marked it.
    void Enqueue(std::span<const std::uint8_t> data, std::uint32_t rtpTimestamp, bool key);
    void RequestKeyFrameThrottled();
    // Starts a new throttle window now, for a key frame requested directly.
    void RestartKeyFrameThrottle();

    // No more writes; the task ends once it has taken what waits.
    void CompleteQueue();
    // Completes the queue and waits for the task on a worker thread; never throws.
    QCoro::Task<> StopAsync();
    // The same, waiting on the calling thread.
    void Stop();
    // Frees the decoder; the task must have stopped.
    void Dispose();

    std::int32_t Screen() const { return screen_; }
    static DecoderFactory DefaultDecoders();

private:
    void DecodeLoop(std::stop_token stop);
    // False when the queue is completed and empty, or the session is cancelled.
    bool Take(AccessUnit& unit, std::stop_token& stop);
    void DecodeOne(AccessUnit& unit);
    void OnImage(const Media::DecodedImage& image);
    void Join();

    ScreenStreamOwner& owner_;
    const std::int32_t screen_;
    const std::stop_token cancellation_;
    QueueDelayEstimator queueDelay_;
    Media::FrameContinuity continuity_;
    std::unique_ptr<Media::IH264Decoder> decoder_;

    std::mutex mutex_;
    std::condition_variable_any available_;
    std::array<AccessUnit, QueueCapacity> queue_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    // Byte buffers not in the queue, the most recently freed on top: a steady stream keeps reusing the
    // same two, which soon hold the largest unit, so it allocates nothing.
    std::array<std::vector<std::uint8_t>, QueueCapacity> spare_;
    std::size_t spareCount_ = QueueCapacity;
    bool completed_ = false;

    std::atomic<std::int32_t> backlog_{0};
    std::atomic<std::int32_t> overflow_{0};
    std::atomic<std::int64_t> lastKeyFrameRequest_;
    bool waitingForIdr_ = false;
    AccessUnit current_;
    TimeSpan decodeStart_{};
    Media::RentBuffer rent_;
    Media::ImageSink onImage_;
    std::string stopError_;
    // The last discarded picture's trace line, until a picture is shown again: a stream whose every picture
    // fails the same way (too large, say) is traced once, not once a picture. The decode thread's.
    QString lastDiscard_;
    std::mutex joinMutex_;
    std::thread task_;
};

} // namespace Tarnivex::Session
