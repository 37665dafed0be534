#include "session/ScreenViewer.h"
#include "core/ErrorSink.h"

#include "session/SessionRecorder.h"

#include "core/AsyncLatch.h"
#include "core/Errors.h"
#include "core/OperationCanceledException.h"
#include "core/PostToMain.h"
#include "core/WithTimeout.h"
#include "localization/ViewerTexts.h"
#include "media/AudioPlayers.h"
#include "media/OpusAudioDecoder.h"
#include "media/OpusReceiver.h"
#include "media/PlaybackBuffer.h"
#include "protocols/ClipboardProtocol.h"
#include "protocols/InputProtocol.h"
#include "server/http/ApiClient.h"
#include "server/http/ApiException.h"
#include "transport/files/FileTransferEngine.h"
#include "transport/files/RtcFileChannel.h"
#include "transport/rtc/ScreenReceiverPeer.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace Tarnivex::Session {

using namespace Contracts::Screen;
using Transport::DataChannelMessage;
using Transport::PeerState;
using Transport::ReceivedFrame;
using Transport::ScreenReceiverPeer;
using Transport::Files::FileTransferEngine;
using Transport::Files::RtcFileChannel;

namespace {

const QString FeedbackChannel = QStringLiteral("screen-feedback");
const QString ReliableChannel = QStringLiteral("input-reliable");
constexpr std::int64_t NoSequence = std::numeric_limits<std::int64_t>::min();
// Positions arrive out of order only by a few steps; a sequence this far behind the last one is a counter
// that started again (or the last one was a jump far ahead), never a stale position. Without it, one
// position with the largest sequence would hold the pointer still for the rest of the session.
constexpr std::uint64_t PointerReorderWindow = 65536;

bool IsNewerPointer(std::int64_t last, std::int64_t sequence)
{
    if (sequence > last)
        return true;
    return static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(sequence) > PointerReorderWindow;
}

using Core::MessageOf;

bool IsScreen(std::int32_t screen)
{
    return screen >= 0 && screen < ScreenReceiverPeer::MaxScreens;
}

float Clamp01(double value)
{
    return std::isnan(value) ? 0.0f : static_cast<float>(std::clamp(value, 0.0, 1.0));
}

std::int64_t BitsPerSecond(std::int64_t bytes, double seconds)
{
    const double bits = static_cast<double>(bytes) * 8.0 / seconds;
    if (std::isnan(bits))
        return 0;
    if (bits >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (bits <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(bits);
}

} // namespace

struct ScreenViewer::StartState {
    Core::AsyncLatch done;
    std::exception_ptr error;
};

ScreenViewer::ScreenViewer(std::shared_ptr<Server::ApiClient> api, QUuid requestId, Core::TimeSource& time,
                           Options options)
    : api_(std::move(api)), requestId_(requestId), time_(time), players_(std::move(options.Players)),
      decoders_(options.Decoders ? std::move(options.Decoders) : ScreenStream::DefaultDecoders()),
      owner_(time, std::move(options.Trace)), shown_(std::make_shared<const std::vector<std::int32_t>>()),
      layout_(std::make_shared<const ScreenLayout>()),
      resolutions_(std::make_shared<const std::map<std::int32_t, ScreenResolutions>>())
{
    if (!api_)
        throw Core::ArgumentError("api");
    if (!players_)
        players_ = [](std::shared_ptr<Media::PlaybackBuffer> buffer, Media::AudioFaultHandler faulted) {
            return Media::AudioPlayers::Create(std::move(buffer), std::move(faulted));
        };
    for (auto& sequence : lastPointerSequence_)
        sequence.store(NoSequence);
    lastReportAt_ = owner_.Now();
}

ScreenViewer::~ScreenViewer()
{
    // Without a disposal (the owner went away first), release what runs threads of its own.
    cancel_.request_stop();
    owner_.Cancel();
    StopAudio();
    if (const auto engine = engine_.exchange(nullptr)) {
        engine->Close(
            Localization::CodedText(u"screen_view_closed"_qs, u"L'affichage de l'écran est fermé."_qs));
        engine->Dispose();
    }
    if (const auto peer = peer_.exchange(nullptr))
        peer->Dispose();
    for (auto& slot : streams_)
        if (const auto stream = slot.exchange(nullptr)) {
            stream->Stop();
            stream->Dispose();
        }
}

// ---- start --------------------------------------------------------------------------------------------

QCoro::Task<void> ScreenViewer::StartAsync(std::stop_token stop)
{
    if (disposed_.load() != 0)
        throw Core::ObjectDisposedError("ScreenViewer");
    if (started_)
        throw Core::InvalidOperationError("Affichage déjà démarré.");
    started_ = true;
    start_ = std::make_shared<StartState>();
    {
        // Runs on by itself; the latch tells the caller and the disposal when it has ended.
        auto steps = RunStartAsync(shared_from_this(), std::move(stop), start_);
    }
    return WaitStartAsync(start_);
}

QCoro::Task<void> ScreenViewer::WaitStartAsync(std::shared_ptr<StartState> state)
{
    auto ended = state->done.WaitAsync();
    co_await ended;
    if (state->error)
        std::rethrow_exception(state->error);
}

QCoro::Task<void> ScreenViewer::RunStartAsync(std::shared_ptr<ScreenViewer> self, std::stop_token caller,
                                              std::shared_ptr<StartState> state)
{
    const auto holder = std::move(self);
    std::stop_source linked;
    {
        std::stop_callback onCaller(caller, [&linked] { linked.request_stop(); });
        std::stop_callback onOwn(cancel_.get_token(), [&linked] { linked.request_stop(); });
        try {
            auto steps = StepsAsync(linked.get_token());
            co_await steps;
        } catch (...) {
            state->error = std::current_exception();
        }
    }
    state->done.Set();
}

QCoro::Task<void> ScreenViewer::StepsAsync(std::stop_token stop)
{
    auto iceTask = api_->GetIceServersAsync(requestId_, stop);
    const Contracts::List<QString> urls = co_await iceTask;
    if (stop.stop_requested())
        throw Core::OperationCanceledException();
    QStringList iceServers;
    if (urls)
        for (const QString& url : *urls)
            iceServers.append(url);

    const auto peer = std::make_shared<ScreenReceiverPeer>(iceServers);
    peer_.store(peer);
    std::weak_ptr<ScreenReceiverPeer> weakPeer = peer;
    owner_.SetKeyFrameRequester([weakPeer](std::int32_t screen) {
        if (const auto alive = weakPeer.lock())
            alive->RequestKeyFrame(screen);
    });
    engine_.store(RtcFileChannel::CreateEngine(peer));
    Subscribe(*peer);
    StartReportTimer(DefaultReportInterval, false);

    auto offerTask = peer->CreateOfferAsync(stop);
    const QString offer = co_await offerTask;
    auto answerTask = api_->StartScreenAsync(requestId_, offer, stop);
    const Contracts::ScreenAnswerResponse answer = co_await answerTask;
    {
        std::lock_guard lock(stateMutex_);
        sessionId_ = answer.SessionId();
    }
    if (stop.stop_requested())
        throw Core::OperationCanceledException();

    if (answer.Record()) {
        std::weak_ptr<ScreenViewer> weak = weak_from_this();
        auto recorder = std::make_shared<SessionRecorder>(
            *api_, requestId_, answer.SessionId(),
            [weak](int screen) {
                if (const auto alive = weak.lock())
                    alive->RequestKeyFrame(screen);
            },
            time_);
        recorder->SetInterruptedHandler([weak] {
            if (const auto alive = weak.lock())
                alive->RecordingInterrupted.Raise();
        });
        recorder_.store(std::move(recorder));
    }
    auto applyTask = peer->ApplyAnswerAsync(answer.Sdp(), stop);
    co_await applyTask;
}

void ScreenViewer::Subscribe(ScreenReceiverPeer& peer)
{
    std::weak_ptr<ScreenViewer> weak = weak_from_this();
    peerSubscriptions_.push_back(
        peer.FrameReceived.Subscribe([weak](Transport::RtcPeer&, const ReceivedFrame& frame) {
            if (const auto alive = weak.lock())
                alive->OnFrame(frame);
        }));
    peerSubscriptions_.push_back(
        peer.AudioReceived.Subscribe([weak](Transport::RtcPeer&, const ReceivedFrame& frame) {
            if (const auto alive = weak.lock())
                alive->OnAudio(frame);
        }));
    peerSubscriptions_.push_back(
        peer.StateChanged.Subscribe([weak](Transport::RtcPeer&, const PeerState& state) {
            if (const auto alive = weak.lock())
                Transport::RtcPeer::Guard([&] { alive->OnState(state); });
        }));
    peerSubscriptions_.push_back(
        peer.MessageReceived.Subscribe([weak](Transport::RtcPeer&, const DataChannelMessage& message) {
            if (const auto alive = weak.lock())
                Transport::RtcPeer::Guard([&] { alive->OnMessage(message); });
        }));
}

// ---- dispose ------------------------------------------------------------------------------------------

QCoro::Task<void> ScreenViewer::DisposeAsync()
{
    if (disposed_.exchange(1) != 0)
        co_return;
    const auto holder = shared_from_this();
    cancel_.request_stop();
    owner_.Cancel();

    if (const auto start = start_) {
        auto started = start->done.WaitAsync();
        co_await started;
        try {
            if (start->error)
                std::rethrow_exception(start->error);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            // The view already reported it.
        }
    }

    timerStopped_ = true;
    timer_.reset();
    firedTimer_.reset();
    if (tick_.isRunning()) {
        QFuture<void> running = tick_;
        co_await running;
    }

    const auto engine = engine_.load();
    if (engine)
        engine->Close(
            Localization::CodedText(u"screen_view_closed"_qs, u"L'affichage de l'écran est fermé."_qs));
    StopAudio();
    if (const auto recorder = recorder_.exchange(nullptr)) {
        auto recorderDisposed = recorder->DisposeAsync();
        co_await recorderDisposed;
    }

    std::vector<std::shared_ptr<ScreenStream>> streams;
    {
        std::lock_guard lock(streamsMutex_);
        for (auto& slot : streams_)
            if (auto stream = slot.load())
                streams.push_back(std::move(stream));
    }
    for (const auto& stream : streams)
        stream->CompleteQueue();

    if (const std::optional<QUuid> session = SessionId()) {
        try {
            auto stopped =
                Core::WithTimeout(time_, StopLimit, {}, [this, id = *session](std::stop_token token) {
                    return api_->StopScreenAsync(requestId_, id, token);
                });
            co_await stopped;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& failure) {
            owner_.Trace(u"Fin de l'affichage non transmise : "_qs + MessageOf(failure));
        }
    }

    for (const auto& stream : streams) {
        auto streamStopped = stream->StopAsync();
        co_await streamStopped;
    }
    if (const auto peer = peer_.load())
        peer->Dispose();
    if (engine)
        engine->Dispose();
    for (const auto& stream : streams)
        stream->Dispose();
}

// ---- handlers (WebRTC library threads) ------------------------------------------------------------------

std::shared_ptr<ScreenStream> ScreenViewer::ExistingStream(std::int32_t screen) const
{
    return IsScreen(screen) ? streams_[static_cast<std::size_t>(screen)].load() : nullptr;
}

std::shared_ptr<ScreenStream> ScreenViewer::StreamOf(std::int32_t screen)
{
    if (auto stream = ExistingStream(screen))
        return stream;
    if (!IsScreen(screen) || disposed_.load() != 0)
        return nullptr;
    std::lock_guard lock(streamsMutex_);
    auto& slot = streams_[static_cast<std::size_t>(screen)];
    if (auto stream = slot.load())
        return stream;
    // A decoder that cannot be made loses this frame; the next one tries again.
    auto stream = std::make_shared<ScreenStream>(owner_, screen, decoders_);
    slot.store(stream);
    return stream;
}

void ScreenViewer::OnFrame(const ReceivedFrame& frame)
{
    if (const auto recorder = recorder_.load())
        recorder->Add(frame);
    if (const auto stream = StreamOf(frame.Screen))
        stream->Enqueue({reinterpret_cast<const std::uint8_t*>(frame.Data.constData()),
                         static_cast<std::size_t>(frame.Data.size())},
                        frame.RtpTimestamp, frame.Key);
}

void ScreenViewer::OnState(PeerState state)
{
    if (state == PeerState::Connected) {
        const auto peer = peer_.load();
        const bool relayed = peer && peer->IsRelayed();
        {
            std::lock_guard lock(stateMutex_);
            route_ = relayed ? u"relais"_qs : u"direct"_qs;
            routeText_ =
                relayed ? Localization::ViewerTexts::PathRelay() : Localization::ViewerTexts::PathDirect();
        }
        if (peer)
            peer->RequestKeyFrame(0);
    } else if (state == PeerState::Failed || state == PeerState::Closed) {
        if (const auto engine = engine_.load())
            engine->Close(Localization::CodedText(u"file_link_lost"_qs,
                                                  u"La liaison avec le poste du client a été perdue."_qs));
    }
    StateChanged.Raise(state);
}

void ScreenViewer::OnMessage(const DataChannelMessage& message)
{
    const QByteArrayView bytes(message.Data);
    if (message.Label == FeedbackChannel) {
        OnScreenFeedback(bytes);
    } else if (message.Label == u"pointer-motion") {
        PointerPosition position;
        if (PointerProtocol::TryParsePosition(bytes, position))
            OnPointer(position);
    } else if (message.Label == u"pointer-shape") {
        PointerShape shape;
        if (PointerProtocol::TryParseShape(bytes, shape)) {
            pointerShapeReceived_.store(true);
            PointerShapeChanged.Raise(shape);
        }
    } else if (message.Label == ReliableChannel) {
        if (control_.load())
            OnReliableInput(bytes);
    }
}

void ScreenViewer::OnScreenFeedback(QByteArrayView bytes)
{
    Localization::CodedText reason{QString(), QString()};
    if (ScreenUnavailableProtocol::TryParse(bytes, reason)) {
        std::lock_guard lock(stateMutex_);
        unavailable_ = reason;
        return;
    }
    Contracts::Screen::SenderRate rate;
    if (ScreenFeedback::TryParseRate(bytes, rate)) {
        std::lock_guard lock(stateMutex_);
        senderRate_ = rate;
        return;
    }
    std::int32_t pingId = 0;
    std::vector<ScreenClock> clocks;
    std::optional<std::int32_t> reportInterval;
    if (LatencyProtocol::TryParsePong(bytes, pingId, clocks, reportInterval)) {
        owner_.OnPong(static_cast<std::uint32_t>(pingId), clocks);
        if (reportInterval)
            SetReportInterval(TimeSpan(static_cast<std::int64_t>(*reportInterval) * 10'000));
        return;
    }
    ScreenLayout layout;
    if (ScreenLayoutProtocol::TryParseLayout(bytes, layout)) {
        OnLayout(layout);
        return;
    }
    ScreenResolutions resolutions;
    if (ResolutionProtocol::TryParseResolutions(bytes, resolutions)) {
        auto copy = std::make_shared<std::map<std::int32_t, ScreenResolutions>>(*resolutions_.load());
        (*copy)[resolutions.Screen] = std::move(resolutions);
        resolutions_.store(std::move(copy));
        std::atomic_thread_fence(std::memory_order_seq_cst);
        return;
    }
    ResolutionResult result;
    if (ResolutionProtocol::TryParseResult(bytes, result))
        ResolutionChanged.Raise(result);
}

void ScreenViewer::OnLayout(const ScreenLayout& layout)
{
    const std::shared_ptr<const ScreenLayout> previous = layout_.load();
    const bool changed = layout.Screens != previous->Screens || layout.Guide != previous->Guide ||
                         layout.PlainBackground != previous->PlainBackground ||
                         layout.AnnotationLevel != previous->AnnotationLevel;
    layout_.store(std::make_shared<const ScreenLayout>(layout));
    std::atomic_thread_fence(std::memory_order_seq_cst);

    SendShow(*shown_.load());
    SendFeedback(AudioProtocol::Format(Audio()));
    SendFeedback(ControlProtocol::Format(control_.load()));
    SendFeedback(BackgroundProtocol::Format(plainBackground_.load()));
    SendFeedback(QualityProtocol::Format(quality_.load()));
    if (changed)
        LayoutChanged.Raise(layout.Screens);
}

void ScreenViewer::OnPointer(const PointerPosition& position)
{
    if (!IsScreen(position.Screen))
        return;
    auto& last = lastPointerSequence_[static_cast<std::size_t>(position.Screen)];
    std::int64_t stored = last.load();
    while (IsNewerPointer(stored, position.Sequence)) {
        if (last.compare_exchange_weak(stored, position.Sequence)) {
            PointerMoved.Raise(position);
            return;
        }
    }
}

void ScreenViewer::OnReliableInput(QByteArrayView bytes)
{
    QString text;
    if (ClipboardProtocol::TryParse(bytes, text)) {
        ClipboardReceived.Raise(text);
        return;
    }
    ClipboardImageChunk chunk;
    if (ClipboardImageProtocol::TryParse(bytes, chunk)) {
        if (const std::optional<QByteArray> png = clipboardImages_.Add(chunk))
            ClipboardImageReceived.Raise(*png);
        return;
    }
    std::vector<QUuid> ids;
    if (ClipboardFilesProtocol::TryParse(bytes, ids))
        ClipboardFilesAnnounced.Raise(ids);
}

// ---- sound ----------------------------------------------------------------------------------------------

void ScreenViewer::OnAudio(const ReceivedFrame& frame)
{
    std::lock_guard lock(soundMutex_);
    if (!audio_ || cancel_.stop_requested())
        return;
    try {
        if (!soundDecoder_)
            soundDecoder_ = std::make_shared<Media::OpusAudioDecoder>();
        if (!soundBuffer_) {
            // The player first: when it cannot be made, nothing is left set, and the next frame tries again.
            auto buffer = std::make_shared<Media::PlaybackBuffer>();
            std::weak_ptr<ScreenViewer> weak = weak_from_this();
            auto player = players_(buffer, [weak](const std::exception_ptr& failure) {
                const auto alive = weak.lock();
                if (!alive)
                    return;
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& error) {
                    alive->owner_.Trace(u"Lecture du son : "_qs + QString::fromUtf8(error.what()));
                } catch (...) {
                    alive->owner_.Trace(u"Lecture du son : erreur inconnue."_qs);
                }
            });
            player->SetVolume(std::clamp(gain_, 0.0f, 1.0f));
            soundReceiver_ = std::make_unique<Media::OpusReceiver>(soundDecoder_, buffer);
            soundBuffer_ = std::move(buffer);
            player_ = std::move(player);
        }
        soundReceiver_->Receive({reinterpret_cast<const std::uint8_t*>(frame.Data.constData()),
                                 static_cast<std::size_t>(frame.Data.size())},
                                frame.RtpTimestamp);
    } catch (const std::invalid_argument& error) {
        owner_.Trace(u"Trame de son écartée : "_qs + QString::fromUtf8(error.what()));
    } catch (const Core::InvalidOperationError& error) {
        owner_.Trace(u"Trame de son écartée : "_qs + QString::fromUtf8(error.what()));
    } catch (const Core::InvalidDataError& error) {
        owner_.Trace(u"Trame de son écartée : "_qs + QString::fromUtf8(error.what()));
    }
}

void ScreenViewer::StopAudio()
{
    std::unique_ptr<Media::IAudioPlayer> player;
    {
        std::lock_guard lock(soundMutex_);
        player = std::move(player_);
        soundReceiver_.reset();
        soundBuffer_.reset();
        soundDecoder_.reset();
    }
    if (player)
        player->Dispose();
}

bool ScreenViewer::Audio() const
{
    std::lock_guard lock(soundMutex_);
    return audio_;
}

void ScreenViewer::SetAudio(bool on)
{
    {
        std::lock_guard lock(soundMutex_);
        audio_ = on;
    }
    SendFeedback(AudioProtocol::Format(on));
    if (!on)
        StopAudio();
}

void ScreenViewer::SetVolume(double volume)
{
    std::lock_guard lock(soundMutex_);
    const float level = Clamp01(volume);
    gain_ = level * level;
    if (player_)
        player_->SetVolume(std::clamp(gain_, 0.0f, 1.0f));
}

// ---- operations (UI thread) -----------------------------------------------------------------------------

bool ScreenViewer::SendFeedback(const QString& message) const
{
    const auto peer = peer_.load();
    return peer && peer->SendOnChannel(FeedbackChannel, message);
}

bool ScreenViewer::SendReliable(const QString& message) const
{
    const auto peer = peer_.load();
    return peer && peer->SendOnChannel(ReliableChannel, message);
}

void ScreenViewer::SendShow(const std::vector<std::int32_t>& screens) const
{
    SendFeedback(ScreenLayoutProtocol::FormatShow(screens));
}

void ScreenViewer::Show(std::span<const std::int32_t> screens)
{
    std::vector<std::int32_t> set(screens.begin(), screens.end());
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    const auto shown = std::make_shared<const std::vector<std::int32_t>>(std::move(set));
    shown_.store(shown);
    std::atomic_thread_fence(std::memory_order_seq_cst);

    const auto peer = peer_.load();
    if (peer && (!layout_.load()->Screens.empty() || !shown->empty()))
        SendShow(*shown);
    for (const std::int32_t screen : *shown) {
        if (const auto stream = ExistingStream(screen))
            stream->RequestKeyFrameThrottled();
        else if (peer && IsScreen(screen))
            peer->RequestKeyFrame(screen);
    }
}

void ScreenViewer::RequestFullImage()
{
    const auto peer = peer_.load();
    for (const std::int32_t screen : *shown_.load()) {
        if (const auto stream = ExistingStream(screen))
            stream->RestartKeyFrameThrottle();
        if (peer && IsScreen(screen))
            peer->RequestKeyFrame(screen);
    }
}

void ScreenViewer::RequestKeyFrame(std::int32_t screen)
{
    if (const auto stream = ExistingStream(screen))
        stream->RequestKeyFrameThrottled();
    else if (const auto peer = peer_.load())
        peer->RequestKeyFrame(screen);
}

void ScreenViewer::SetControl(bool on)
{
    control_.store(on);
    SendFeedback(ControlProtocol::Format(on));
}

void ScreenViewer::SetQuality(std::int32_t mode)
{
    quality_.store(mode);
    SendFeedback(QualityProtocol::Format(mode));
}

void ScreenViewer::SetPlainBackground(bool plain)
{
    plainBackground_.store(plain);
    SendFeedback(BackgroundProtocol::Format(plain));
}

void ScreenViewer::HideGuide()
{
    SendReliable(GuideProtocol::HideMessage());
}

void ScreenViewer::SendButton(std::int32_t screen, std::int32_t button, bool pressed, double x, double y)
{
    SendReliable(InputProtocol::MoveMessage(screen, x, y));
    SendReliable(InputProtocol::ButtonMessage(button, pressed));
}

bool ScreenViewer::WakeDisplay()
{
    return control_.load() && SendReliable(InputProtocol::WakeMessage());
}

bool ScreenViewer::SendClipboard(const QString& message)
{
    return control_.load() && SendReliable(message);
}

bool ScreenViewer::SendClipboard(std::span<const QString> messages)
{
    for (const QString& message : messages)
        if (!SendClipboard(message))
            return false;
    return true;
}

bool ScreenViewer::SetResolution(std::int32_t screen, ScreenSize size)
{
    return control_.load() && SendFeedback(ResolutionProtocol::FormatRequest(screen, size));
}

bool ScreenViewer::RestoreResolution(std::int32_t screen)
{
    return SendFeedback(ResolutionProtocol::FormatRequest(screen, std::nullopt));
}

std::optional<ScreenResolutions> ScreenViewer::ResolutionsOf(std::int32_t screen) const
{
    const auto layout = layout_.load();
    if (!layout->Resolution || screen < 0 || static_cast<std::size_t>(screen) >= layout->Screens.size())
        return std::nullopt;
    const auto resolutions = resolutions_.load();
    const auto found = resolutions->find(screen);
    if (found == resolutions->end() || found->second.Modes.empty())
        return std::nullopt;
    return found->second;
}

std::optional<QUuid> ScreenViewer::SessionId() const
{
    std::lock_guard lock(stateMutex_);
    return sessionId_;
}

std::optional<Localization::CodedText> ScreenViewer::Unavailable() const
{
    std::lock_guard lock(stateMutex_);
    return unavailable_;
}

std::optional<Contracts::Screen::SenderRate> ScreenViewer::SenderRate() const
{
    std::lock_guard lock(stateMutex_);
    return senderRate_;
}

std::optional<QString> ScreenViewer::Route() const
{
    std::lock_guard lock(stateMutex_);
    return route_;
}

std::optional<QString> ScreenViewer::RouteText() const
{
    std::lock_guard lock(stateMutex_);
    return routeText_;
}

// ---- report tick --------------------------------------------------------------------------------------

void ScreenViewer::SetReportInterval(TimeSpan interval)
{
    const std::int64_t clamped =
        std::clamp(interval.count(), MinReportInterval.count(), DefaultReportInterval.count());
    if (reportInterval_.exchange(clamped) == clamped)
        return;
    // Timers belong to the UI thread's event loop.
    std::weak_ptr<ScreenViewer> weak = weak_from_this();
    Core::PostToMain([weak, clamped] {
        const auto alive = weak.lock();
        if (alive && alive->timer_ && !alive->timerStopped_)
            alive->StartReportTimer(TimeSpan(clamped), false);
    });
}

void ScreenViewer::StartReportTimer(TimeSpan delay, bool firing)
{
    if (timerStopped_)
        return;
    std::weak_ptr<ScreenViewer> weak = weak_from_this();
    auto next = time_.StartTimer(std::chrono::duration_cast<std::chrono::nanoseconds>(delay), [weak] {
        if (const auto alive = weak.lock())
            alive->OnReportTimer();
    });
    // The handle of the timer that is firing right now must outlive its own callback; a pending one is
    // cancelled by dropping it.
    if (firing)
        firedTimer_ = std::move(timer_);
    timer_ = std::move(next);
}

void ScreenViewer::OnReportTimer()
{
    if (timerStopped_)
        return;
    // Ticks never overlap: one still running takes this turn's place.
    if (!tick_.isRunning()) {
        std::weak_ptr<ScreenViewer> weak = weak_from_this();
        tick_ = QtConcurrent::run([weak] {
            if (const auto alive = weak.lock())
                alive->ReportTick();
        });
    }
    StartReportTimer(TimeSpan(reportInterval_.load()), true);
}

void ScreenViewer::ReportTick()
{
    const auto peer = peer_.load();
    if (!peer)
        return;
    const TimeSpan now = owner_.Now();
    const double window = std::max(0.2, static_cast<double>((now - lastReportAt_).count()) / 1e7);
    const std::int64_t bytes = peer->ReceivedBytes();
    const std::int64_t frames = peer->ReceivedFrames();
    const std::int64_t loss = owner_.RepairedImages() + owner_.DroppedUnits();

    ReceiverReport report;
    report.ReceivedBitsPerSecond = BitsPerSecond(bytes - lastBytes_, window);
    report.Frames = static_cast<std::int32_t>(static_cast<std::uint32_t>(frames - lastFrames_));
    report.Lost = static_cast<std::int32_t>(static_cast<std::uint32_t>(loss - lastLoss_));
    report.QueueDelayMilliseconds = owner_.TakeQueueDelayMax();
    report.QueueDelayMedianMilliseconds = owner_.TakeQueueDelayMedian();
    lastReportAt_ = now;
    lastBytes_ = bytes;
    lastFrames_ = frames;
    lastLoss_ = loss;
    SendFeedback(ScreenFeedback::Format(report));

    if (now - lastPingAt_ >= PingInterval) {
        lastPingAt_ = now;
        const std::uint32_t id = owner_.Clocks().StartPing(owner_.SinceOrigin());
        SendFeedback(LatencyProtocol::FormatPing(static_cast<std::int32_t>(id)));
    }
    if (!pointerShapeReceived_.load())
        peer->RequestPointerRefresh();
}

} // namespace Tarnivex::Session
