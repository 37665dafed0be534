#include "SessionRecorder.h"

#include "PendingBytes.h"

#include "contracts/ConnectivityContracts.h"
#include "contracts/Routes.h"
#include "core/AsyncLatch.h"
#include "core/DelayAsync.h"
#include "core/ErrorSink.h"
#include "core/OperationCanceledException.h"
#include "core/PostToMain.h"
#include "core/Trace.h"
#include "core/UnexpectedErrors.h"
#include "media/recording/FragmentedMp4Writer.h"
#include "server/http/ApiClient.h"
#include "server/http/AppApiException.h"
#include "server/http/ServerUnavailableException.h"
#include "transport/rtc/ScreenReceiverPeer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <thread>
#include <vector>

// Threads: the recording loop is one thread of its own, the only reader of the frame queue; it owns the
// tracks, the parts' writers and the current-part logic, and calls the key-frame request function. Each
// part's upload is a coroutine on the API client's thread (the thread that made the recorder, the main
// thread's event loop), because the client and its replies live there; the loop wakes an upload by
// posting to that thread. A part's pending bytes are the only data both sides touch, under their mutex;
// the rest crosses through atomics.

namespace Tarnivex::Session {

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t MiB = 1024 * 1024;
// A part is finished when its unsent bytes exceed this.
constexpr std::int64_t FinishPendingAbove = 128 * MiB;
// Parts rotate this far before the server's size limit.
constexpr std::int64_t RotationMargin = 16 * MiB;
// No new part starts while the screen's parts hold more unsent bytes than this.
constexpr std::int64_t NoNewPartAbove = 32 * MiB;
constexpr std::int64_t ChunkBytes = 1 * MiB;
constexpr auto IdleWait = 1s;
constexpr auto DisposeGrace = 10s;

std::chrono::seconds RetryDelay(int attempt)
{
    return std::chrono::seconds(std::min(1 << std::min(attempt, 5), 30));
}

using Core::MessageOf;

QString ScreenText(int screen)
{
    return u"Enregistrement de l'écran "_qs + QString::number(screen + 1);
}

} // namespace

struct SessionRecorder::State : std::enable_shared_from_this<State> {
    struct Part;
    struct Track;

    State(Server::ApiClient& api, QUuid request, QUuid session, KeyFrameRequest requestKeyFrame,
          Core::TimeSource& time)
        : api(api), request(request), session(session), requestKeyFrame(std::move(requestKeyFrame)),
          time(time)
    {
    }

    void RunLoop();
    void Disable();
    QCoro::Task<void> UploadAsync(std::shared_ptr<Part> part);

    Server::ApiClient& api;
    const QUuid request;
    const QUuid session;
    const KeyFrameRequest requestKeyFrame;
    Core::TimeSource& time;

    std::mutex handlerMutex;
    InterruptedHandler interrupted;

    std::atomic<bool> disabled{false};
    std::atomic<bool> disposed{false};
    std::stop_source cancel;

    std::mutex queueMutex;
    std::condition_variable queued;
    std::deque<Transport::ReceivedFrame> frames;
    std::int64_t queuedBytes = 0;
    // Screens whose units are dropped until their next key frame, and the key frames the loop is to ask
    // for once it has taken the units queued before the drop (counted by `pushed` and `taken`).
    std::set<int> droppingScreens;
    std::deque<std::pair<std::uint64_t, int>> keyFramesWanted;
    std::uint64_t pushed = 0;
    std::uint64_t taken = 0;
    bool queueCompleted = false;

    std::thread loop;
    std::shared_ptr<Core::AsyncLatch> loopEnded = std::make_shared<Core::AsyncLatch>(); // main thread
    std::map<int, Track> tracks; // the loop's; the main thread's once the loop has ended
};

// One fragmented MP4 file of one screen, uploaded as one server recording.
struct SessionRecorder::State::Part : std::enable_shared_from_this<Part> {
    Part(std::shared_ptr<State> recorder, int screen, int number)
        : recorder(std::move(recorder)), screen(screen), number(number),
          stream(pending, [this] { OnWrite(); }), writer(stream)
    {
        Core::Trace(ScreenText(screen) + u", partie "_qs + QString::number(number + 1) + u"."_qs);
    }

    // Loop thread: every write of the writer lands here after its bytes are pending.
    void OnWrite()
    {
        if (!sizeKnown.load(std::memory_order_relaxed) && writer.Parameters()) {
            width = writer.Parameters()->Width;
            height = writer.Parameters()->Height;
            sizeKnown.store(true, std::memory_order_release);
        }
        RaiseWake();
    }

    // Any thread: a bounded signal of one; a wake-up already on its way absorbs the new one.
    void RaiseWake()
    {
        if (wakePosted.exchange(true))
            return;
        Core::PostToMain([weak = weak_from_this()] {
            if (const auto part = weak.lock()) {
                part->wakePosted = false;
                part->wake->Set();
            }
        });
    }

    // First call only: the last samples go to the pending bytes, and the upload may end once they are sent.
    void Finish()
    {
        if (finished.exchange(true))
            return;
        struct Seal {
            Part& part;
            ~Seal()
            {
                part.duration = std::chrono::duration_cast<std::chrono::nanoseconds>(part.writer.Duration());
                part.sealed.store(true, std::memory_order_release);
                part.RaiseWake();
            }
        } seal{*this};
        writer.Finish();
    }

    // Main thread: the upload's end, or the token's cancellation, which ends the wait quietly.
    QCoro::Task<void> WaitAsync(std::stop_token stop)
    {
        try {
            auto waiting = done.WaitAsync(stop);
            co_await waiting;
        } catch (const Core::OperationCanceledException&) {
        }
    }

    QString Name() const { return ScreenText(screen) + u", partie "_qs + QString::number(number + 1); }

    const std::shared_ptr<State> recorder;
    const int screen;
    const int number;
    PendingBytes pending;
    PendingStream stream;
    Media::FragmentedMp4Writer writer; // the loop's until sealed

    std::atomic<bool> wakePosted{false};
    std::shared_ptr<Core::AsyncLatch> wake = std::make_shared<Core::AsyncLatch>(); // main thread
    std::atomic<bool> finished{false};
    std::atomic<bool> sealed{false}; // the writer is finished; `duration` is set
    std::chrono::nanoseconds duration{0};
    std::atomic<bool> sizeKnown{false}; // `width` and `height` are set
    int width = 0;
    int height = 0;
    std::atomic<std::int64_t> maxBytes{-1}; // -1 until the recording is created
    std::atomic<bool> ended{false};
    Core::AsyncLatch done; // main thread
};

struct SessionRecorder::State::Track {
    Track(State& recorder, int screen) : recorder(recorder), screen(screen) {}

    void Write(const Transport::ReceivedFrame& frame)
    {
        const std::span<const std::uint8_t> unit(
            reinterpret_cast<const std::uint8_t*>(frame.Data.constData()),
            static_cast<std::size_t>(frame.Data.size()));
        const bool key = frame.Key;
        if (current) {
            const std::int64_t maxBytes = current->maxBytes.load();
            if (current->pending.Count() > FinishPendingAbove) {
                FinishCurrent();
            } else if (maxBytes >= 0 && current->writer.BytesWritten() > maxBytes - RotationMargin) {
                if (key)
                    FinishCurrent();
                else
                    RequestKeyFrame();
            }
        }
        if (!current) {
            std::int64_t unsent = 0;
            for (const auto& part : parts)
                unsent += part->pending.Count();
            if (unsent > NoNewPartAbove)
                return;
            if (!key) {
                RequestKeyFrame();
                return;
            }
            StartPart();
        }
        Media::Mp4WriteResult written = current->writer.Write(unit, frame.RtpTimestamp);
        if (written == Media::Mp4WriteResult::ParametersChanged) {
            FinishCurrent();
            StartPart();
            written = current->writer.Write(unit, frame.RtpTimestamp);
        }
        // A part that waits for a key frame (new parameter sets on a non-key frame, or a key frame without
        // its sets) gets one only when it is asked for.
        if (written == Media::Mp4WriteResult::WaitingForKeyFrame)
            RequestKeyFrame();
    }

    void RequestKeyFrame()
    {
        if (keyFrameRequested)
            return;
        keyFrameRequested = true;
        if (recorder.requestKeyFrame)
            recorder.requestKeyFrame(screen);
    }

    void StartPart()
    {
        keyFrameRequested = false;
        std::erase_if(parts, [](const auto& part) { return part->ended.load(); });
        current = std::make_shared<Part>(recorder.shared_from_this(), screen, started++);
        parts.push_back(current);
        Core::PostToMain([part = current] {
            auto& owner = *part->recorder;
            Core::FireAndForget(owner.UploadAsync(part));
        });
    }

    void FinishCurrent()
    {
        if (!current)
            return;
        const auto part = std::move(current);
        current.reset();
        // The next part asks for its own key frame, whatever this one asked for.
        keyFrameRequested = false;
        part->Finish();
    }

    State& recorder;
    const int screen;
    std::vector<std::shared_ptr<Part>> parts; // those that may still be uploading
    std::shared_ptr<Part> current;
    int started = 0;
    bool keyFrameRequested = false;
};

void SessionRecorder::State::RunLoop()
{
    for (;;) {
        Transport::ReceivedFrame frame;
        bool hasFrame = false;
        std::vector<int> wanted;
        {
            std::unique_lock lock(queueMutex);
            queued.wait(lock, [&] { return !frames.empty() || !keyFramesWanted.empty() || queueCompleted; });
            while (!keyFramesWanted.empty() && keyFramesWanted.front().first <= taken) {
                wanted.push_back(keyFramesWanted.front().second);
                keyFramesWanted.pop_front();
            }
            if (wanted.empty()) {
                if (frames.empty())
                    break;
                frame = std::move(frames.front());
                frames.pop_front();
                queuedBytes -= frame.Data.size();
                ++taken;
                hasFrame = true;
            }
        }
        if (disabled)
            continue;
        try {
            // Units of these screens were dropped for a full queue: the next key frame starts them again.
            if (requestKeyFrame) {
                for (const int screen : wanted)
                    requestKeyFrame(screen);
            }
            if (!hasFrame)
                continue;
            tracks.try_emplace(frame.Screen, *this, frame.Screen).first->second.Write(frame);
        } catch (const std::bad_alloc&) {
            // Out of memory: the recording cannot go on; nothing more is queued.
            Core::UnexpectedErrors::ReportTask(std::current_exception());
            Disable();
        } catch (const std::exception& failure) {
            Core::Trace(ScreenText(frame.Screen) + u" : "_qs + MessageOf(failure));
        }
    }
    Core::PostToMain([self = shared_from_this()] { self->loopEnded->Set(); });
}

void SessionRecorder::State::Disable()
{
    if (disabled.exchange(true))
        return;
    {
        const std::lock_guard lock(queueMutex);
        frames.clear();
        queuedBytes = 0;
        taken = pushed;
        keyFramesWanted.clear();
    }
    InterruptedHandler handler;
    {
        const std::lock_guard lock(handlerMutex);
        handler = interrupted;
    }
    if (handler)
        handler();
}

QCoro::Task<void> SessionRecorder::State::UploadAsync(std::shared_ptr<Part> part)
{
    const auto self = shared_from_this();
    const std::stop_token stop = cancel.get_token();
    std::optional<QUuid> recording;
    std::int64_t offset = 0;
    int attempt = 0;
    QString failure;
    try {
        while (!stop.stop_requested()) {
            const bool empty = part->pending.Count() == 0;
            if (empty && part->sealed.load(std::memory_order_acquire))
                break;
            if (empty || !part->sizeKnown.load(std::memory_order_acquire)) {
                const auto latch = part->wake;
                auto waiting = latch->WaitAsync(stop, &time, IdleWait);
                co_await waiting;
                if (part->wake == latch && latch->IsSet())
                    part->wake = std::make_shared<Core::AsyncLatch>();
                continue;
            }
            std::optional<std::chrono::nanoseconds> pause;
            try {
                if (!recording) {
                    auto create = api.SendAsync<Contracts::RecordingStartResponse>(
                        "POST", Contracts::RecordingApi::RecordingsPath(request), stop,
                        Server::ApiClient::JsonBody(Contracts::RecordingStartRequest(
                            session, part->screen, part->width, part->height)));
                    const Contracts::RecordingStartResponse started = co_await create;
                    recording = started.RecordingId();
                    part->maxBytes.store(started.MaxBytes());
                }
                QByteArray chunk = part->pending.Peek(ChunkBytes);
                const std::int64_t length = chunk.size();
                auto append = api.AppendRecordingAsync(request, *recording, offset, std::move(chunk), stop);
                const std::pair<bool, qint64> answer = co_await append;
                const std::int64_t size = answer.second;
                if (size < offset || size > offset + length) {
                    // Bytes the server lost, or bytes it claims that were never sent: the file it holds
                    // cannot be the recording, so it is never completed as one.
                    failure = u"le serveur annonce "_qs + QString::number(size) +
                              u" octets reçus pour un envoi de "_qs + QString::number(length) +
                              u" octets à la position "_qs + QString::number(offset) + u"."_qs;
                    break;
                }
                if (size == offset) {
                    ++attempt;
                    pause = RetryDelay(attempt);
                } else {
                    part->pending.Drop(size - offset);
                    offset = size;
                    attempt = 0;
                }
            } catch (const Server::ServerUnavailableException& unavailable) {
                // The server's Retry-After may lengthen the wait, never shorten it below the back-off: a
                // server answering "0" would otherwise have the chunk resent at once, without end.
                ++attempt;
                pause = RetryDelay(attempt);
                if (unavailable.RetryAfter())
                    pause = std::max<std::chrono::nanoseconds>(*pause, *unavailable.RetryAfter());
            }
            if (pause) {
                auto delay = Core::DelayAsync(time, *pause, stop);
                co_await delay;
            }
        }
        if (failure.isEmpty()) {
            if (stop.stop_requested())
                throw Core::OperationCanceledException();
            if (recording) {
                auto complete = api.CompleteRecordingAsync(request, *recording, part->duration, stop);
                co_await complete;
            }
        }
    } catch (const Core::OperationCanceledException& canceled) {
        failure = MessageOf(canceled);
    } catch (const std::exception& other) {
        failure = MessageOf(other);
    } catch (...) {
        failure = u"erreur inconnue."_qs;
    }
    part->pending.Clear();
    part->ended = true;
    part->done.Set();
    if (!failure.isEmpty()) {
        Core::Trace(part->Name() + u" : envoi interrompu, "_qs + failure);
        Disable();
    }
}

SessionRecorder::SessionRecorder(Server::ApiClient& api, QUuid request, QUuid session,
                                 KeyFrameRequest requestKeyFrame, Core::TimeSource& time)
    : state_(std::make_shared<State>(api, request, session, std::move(requestKeyFrame), time))
{
    state_->loop = std::thread([state = state_.get()] { state->RunLoop(); });
}

SessionRecorder::~SessionRecorder()
{
    frames_.Reset();
    {
        const std::lock_guard lock(state_->handlerMutex);
        state_->interrupted = nullptr;
    }
    // Without a disposal nothing more is recorded: the queued frames are dropped and the uploads stop.
    state_->disabled = true;
    {
        const std::lock_guard lock(state_->queueMutex);
        state_->frames.clear();
        state_->queuedBytes = 0;
        state_->taken = state_->pushed;
        state_->keyFramesWanted.clear();
        state_->queueCompleted = true;
    }
    state_->queued.notify_all();
    if (state_->loop.joinable())
        state_->loop.join();
    state_->cancel.request_stop();
    // The parts point back at the state; uploads still unwinding hold their own part.
    state_->tracks.clear();
}

void SessionRecorder::Add(Transport::ReceivedFrame frame)
{
    if (state_->disabled)
        return;
    const bool key = frame.Key;
    {
        const std::lock_guard lock(state_->queueMutex);
        if (state_->queueCompleted)
            return;
        const bool dropping = state_->droppingScreens.contains(frame.Screen);
        if (dropping && !key)
            return;
        if (state_->frames.size() >= QueueCapacity || state_->queuedBytes + frame.Data.size() > QueueBytes) {
            if (dropping)
                return;
            state_->droppingScreens.insert(frame.Screen);
            state_->keyFramesWanted.emplace_back(state_->pushed, frame.Screen);
        } else {
            if (dropping)
                state_->droppingScreens.erase(frame.Screen);
            state_->queuedBytes += frame.Data.size();
            ++state_->pushed;
            state_->frames.push_back(std::move(frame));
        }
    }
    state_->queued.notify_one();
}

void SessionRecorder::Follow(Transport::ScreenReceiverPeer& peer)
{
    frames_ = peer.FrameReceived.Subscribe(
        [this](Transport::RtcPeer&, const Transport::ReceivedFrame& frame) { Add(frame); });
}

void SessionRecorder::SetInterruptedHandler(InterruptedHandler handler)
{
    const std::lock_guard lock(state_->handlerMutex);
    state_->interrupted = std::move(handler);
}

void SessionRecorder::Disable()
{
    state_->Disable();
}

QCoro::Task<void> SessionRecorder::DisposeAsync()
{
    const auto state = state_;
    if (state->disposed.exchange(true))
        co_return;
    frames_.Reset();
    {
        const std::lock_guard lock(state->queueMutex);
        state->queueCompleted = true;
    }
    state->queued.notify_all();
    const auto loopEnded = state->loopEnded;
    auto loopWait = loopEnded->WaitAsync();
    co_await loopWait;
    if (state->loop.joinable())
        state->loop.join();

    std::stop_source grace;
    const auto graceTimer = state->time.StartTimer(DisposeGrace, [grace]() mutable { grace.request_stop(); });
    std::vector<std::shared_ptr<State::Part>> parts;
    for (auto& [screen, track] : state->tracks) {
        track.FinishCurrent();
        parts.insert(parts.end(), track.parts.begin(), track.parts.end());
    }
    for (const auto& part : parts) {
        auto upload = part->WaitAsync(grace.get_token());
        co_await upload;
    }
    // Uploads still running stop now; their cancellation disables the recorder. They unwind promptly and
    // are waited for, so that none outlives the recorder.
    state->cancel.request_stop();
    for (const auto& part : parts) {
        auto unwound = part->WaitAsync({});
        co_await unwound;
    }
}

} // namespace Tarnivex::Session
