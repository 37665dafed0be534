/*
 * Runs one screen-viewing session from start to teardown. Starting opens the link, attaches the
 * parts to the peer, sends the offer and applies the answer; from then on the parts handle frames,
 * sound and messages themselves. The viewer stores the technician's choices, sends each change to
 * the agent at once, and sends them all again when a layout arrives. One shared latch ties start
 * and disposal together: disposal cancels a start in progress, waits for it to end, then stops the
 * parts in a fixed order.
 */
#include "session/ScreenViewer.h"

#include "session/SessionRecorder.h"

#include "core/AsyncLatch.h"
#include "core/Errors.h"
#include "core/OperationCanceledException.h"
#include "protocols/InputProtocol.h"
#include "server/http/ApiClient.h"
#include "transport/rtc/ScreenReceiverPeer.h"

#include <algorithm>
#include <new>

namespace Tarnivex::Session {

namespace Screen = Contracts::Screen;

// Shared by the running start, the task handed to the caller and the disposal, so it outlives
// whichever of them goes first. The error is written before the latch is set and read only after
// waiting on it, so it needs no lock.
struct ScreenViewer::StartState {
    Core::AsyncLatch done;
    std::exception_ptr error;
};

// The null check reads the member api_, since the parameter has already been moved from. It runs
// while link_ is being built, after owner_ and sound_, which are unwound when it throws.
ScreenViewer::ScreenViewer(std::shared_ptr<Server::ApiClient> api, QUuid requestId, Core::TimeSource& time,
                           Options options)
    : StateChanged(link_.StateChanged), PointerMoved(channels_.PointerMoved),
      PointerShapeChanged(channels_.PointerShapeChanged), ClipboardReceived(channels_.ClipboardReceived),
      ClipboardImageReceived(channels_.ClipboardImageReceived),
      ClipboardFilesAnnounced(channels_.ClipboardFilesAnnounced),
      ResolutionChanged(channels_.ResolutionChanged), PictureRefused(owner_.PictureRefused),
      api_(std::move(api)), requestId_(requestId), time_(time),
      owner_(time, options.Trace, std::move(options.Decoders)),
      sound_(std::make_shared<ScreenSound>(std::move(options.Players), options.Trace, cancel_.get_token())),
      link_(api_ ? *api_ : throw Core::ArgumentError("api"), requestId, time, options.Trace),
      reports_(time, owner_, link_, channels_), shown_(std::make_shared<const std::vector<std::int32_t>>())
{
    // Capturing this is enough here: the subscriptions end before the parts, and no weak reference
    // to the viewer can be had inside its constructor.
    subscriptions_.push_back(channels_.LayoutReceived.Subscribe(
        [this](const Screen::ScreenLayout& layout, bool changed) { OnLayout(layout, changed); }));
    subscriptions_.push_back(channels_.PongReceived.Subscribe(
        [this](std::int32_t id, const std::vector<Screen::ScreenClock>& clocks,
               std::optional<std::int32_t> interval) { OnPong(id, clocks, interval); }));
}

ScreenViewer::~ScreenViewer()
{
    // Without a disposal (the owner went away first), release what runs threads of its own.
    cancel_.request_stop();
    // The decode loops follow the owner's own stop source, so stopping cancel_ alone would not end
    // them.
    owner_.Cancel();
    sound_->Stop();
    link_.Release();
}

// ---- start --------------------------------------------------------------------------------------------

QCoro::Task<void> ScreenViewer::StartAsync(std::stop_token stop)
{
    // This is not a coroutine, so both refusals are thrown by the call itself, before there is a
    // task to await. Disposal is tested first and wins over a second start.
    if (disposed_.load() != 0)
        throw Core::ObjectDisposedError("ScreenViewer");
    if (started_)
        throw Core::InvalidOperationError("Affichage déjà démarré.");
    started_ = true;
    reports_.Bind(weak_from_this());
    // Set before the steps run, so that a disposal during the start finds the latch to wait on.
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
    // Keeps the viewer alive until the steps end, even if the caller drops its last reference
    // meanwhile.
    const auto holder = std::move(self);
    std::stop_source linked;
    {
        // Either token stops the steps, and one already stopped does so at once, because a stop
        // callback then runs in its constructor. Both callbacks refer to linked, so they must be
        // gone before it; the inner block sees to that.
        std::stop_callback onCaller(caller, [&linked] { linked.request_stop(); });
        std::stop_callback onOwn(cancel_.get_token(), [&linked] { linked.request_stop(); });
        try {
            auto steps = StepsAsync(linked.get_token());
            co_await steps;
        } catch (...) {
            // Nothing may escape here: without the Set below, the caller and the disposal would
            // wait for ever.
            state->error = std::current_exception();
        }
    }
    state->done.Set();
}

QCoro::Task<void> ScreenViewer::StepsAsync(std::stop_token stop)
{
    auto opened = link_.OpenAsync(stop);
    const std::shared_ptr<Transport::ScreenReceiverPeer> peer = co_await opened;
    std::weak_ptr<Transport::ScreenReceiverPeer> weakPeer = peer;
    // The owner keeps this function, so it holds the peer weakly; once the peer is gone, a request
    // does nothing.
    owner_.SetKeyFrameRequester([weakPeer](std::int32_t screen) {
        if (const auto alive = weakPeer.lock())
            alive->RequestKeyFrame(screen);
    });
    // Frames, sound, states, messages: each part takes what it consumes.
    owner_.Follow(*peer);
    sound_->Follow(*peer);
    link_.Follow();
    channels_.Follow(*peer);
    reports_.Start();

    auto offered = link_.OfferAsync(stop);
    const Contracts::ScreenAnswerResponse answer = co_await offered;
    // Only the answer tells whether to record. The recorder follows the peer before that answer is
    // applied, so before the connection can be made, and misses no frame.
    if (answer.Record()) {
        // The viewer owns the recorder; a strong reference back would keep both alive for ever.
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
        recorder->Follow(*peer);
        recorder_.store(std::move(recorder));
    }
    auto applied = link_.ApplyAnswerAsync(answer.Sdp(), stop);
    co_await applied;
}

// ---- dispose ------------------------------------------------------------------------------------------

QCoro::Task<void> ScreenViewer::DisposeAsync()
{
    // Only the first call does the work; a later one returns without waiting for it to finish.
    if (disposed_.exchange(1) != 0)
        co_return;
    const auto holder = shared_from_this();
    // Cancelled before the wait below, so that a start in progress is told to stop rather than
    // left to run its course.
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

    // The reports use the owner, the link and the channels, so they stop before those are taken
    // apart.
    auto reportsStopped = reports_.StopAsync();
    co_await reportsStopped;
    link_.CloseFiles(ScreenLink::ViewClosed());
    sound_->Stop();
    if (const auto recorder = recorder_.exchange(nullptr)) {
        auto recorderDisposed = recorder->DisposeAsync();
        co_await recorderDisposed;
    }
    // Closed before the link stops: a frame that still arrives is dropped as SessionEnded instead
    // of being queued. The decoders are freed last, once the decode tasks have ended.
    owner_.CompleteQueues();
    auto linkStopped = link_.StopAsync();
    co_await linkStopped;
    auto streamsStopped = owner_.StopStreamsAsync();
    co_await streamsStopped;
    link_.Dispose();
    owner_.DisposeStreams();
}

// ---- what the channels announced (WebRTC library threads) -------------------------------------------------

void ScreenViewer::OnLayout(const Screen::ScreenLayout& layout, bool changed)
{
    // The choices are sent for every layout, changed or not; only the event depends on the change.
    SendShow(*shown_.load());
    SendFeedback(Screen::AudioProtocol::Format(Audio()));
    SendFeedback(Screen::ControlProtocol::Format(Control()));
    SendFeedback(Screen::BackgroundProtocol::Format(plainBackground_.load()));
    SendFeedback(Screen::QualityProtocol::Format(quality_.load()));
    if (changed)
        LayoutChanged.Raise(layout.Screens);
}

void ScreenViewer::OnPong(std::int32_t pingId, const std::vector<Screen::ScreenClock>& clocks,
                          std::optional<std::int32_t> reportInterval)
{
    owner_.OnPong(static_cast<std::uint32_t>(pingId), clocks);
    // Widened before multiplying: 500 gives 5'000'000, but in 32 bits any value above 214'748
    // would overflow. Without an interval in the pong, the current one stays.
    if (reportInterval)
        SetReportInterval(TimeSpan(static_cast<std::int64_t>(*reportInterval) * 10'000));
}

// ---- sound ----------------------------------------------------------------------------------------------

void ScreenViewer::StopAudio()
{
    // Stops the playing here only; the agent is not told, unlike with SetAudio(false).
    sound_->Stop();
}

void ScreenViewer::SetAudio(bool on)
{
    sound_->SetAudio(on);
    SendFeedback(Screen::AudioProtocol::Format(on));
    if (!on)
        sound_->Stop();
}

void ScreenViewer::SetVolume(double volume)
{
    sound_->SetVolume(volume);
}

// ---- operations (UI thread) -----------------------------------------------------------------------------

bool ScreenViewer::SendFeedback(const QString& message) const
{
    return link_.Send(ScreenChannels::FeedbackLabel, message);
}

bool ScreenViewer::SendReliable(const QString& message) const
{
    return link_.Send(ScreenChannels::ReliableLabel, message);
}

void ScreenViewer::SendShow(const std::vector<std::int32_t>& screens) const
{
    SendFeedback(Screen::ScreenLayoutProtocol::FormatShow(screens));
}

void ScreenViewer::Show(std::span<const std::int32_t> screens)
{
    std::vector<std::int32_t> set(screens.begin(), screens.end());
    // Sorting comes first because unique removes only neighbouring duplicates: {2, 0, 2} becomes
    // {0, 2}.
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    const auto shown = std::make_shared<const std::vector<std::int32_t>>(std::move(set));
    shown_.store(shown);
    // Keeps the store ahead of the layout read below, as OnLayout reads shown_ on another thread.
    // Otherwise, going from {2} to an empty set, OnLayout could resend {2} while this call still
    // saw no screens and sent nothing.
    std::atomic_thread_fence(std::memory_order_seq_cst);

    // Without a peer nothing is sent, and an empty set is not sent while no screens are known; the
    // stored set goes out with the next layout.
    if (link_.Peer() && (!channels_.Layout()->Screens.empty() || !shown->empty()))
        SendShow(*shown);
    // A decoder can begin only at a key frame, so each shown screen asks for one. Numbers outside
    // 0 to 3 have no stream and are passed over.
    for (const std::int32_t screen : *shown)
        if (ScreenStreamOwner::IsScreen(screen))
            owner_.RequestKeyFrame(screen);
}

void ScreenViewer::RequestFullImage()
{
    for (const std::int32_t screen : *shown_.load())
        owner_.RequestFullImage(screen);
}

void ScreenViewer::RequestKeyFrame(std::int32_t screen)
{
    owner_.RequestKeyFrame(screen);
}

void ScreenViewer::SetControl(bool on)
{
    // The local gate changes first, so switching control off stops input here before the agent
    // hears of it.
    channels_.AllowInput(on);
    SendFeedback(Screen::ControlProtocol::Format(on));
}

void ScreenViewer::SetQuality(std::int32_t mode)
{
    // Stored before sending, so that a layout arriving in between resends the new mode and not the
    // old one.
    quality_.store(mode);
    SendFeedback(Screen::QualityProtocol::Format(mode));
}

void ScreenViewer::SetPlainBackground(bool plain)
{
    plainBackground_.store(plain);
    SendFeedback(Screen::BackgroundProtocol::Format(plain));
}

void ScreenViewer::HideGuide()
{
    SendReliable(Screen::GuideProtocol::HideMessage());
}

void ScreenViewer::SendButton(std::int32_t screen, std::int32_t button, bool pressed, double x, double y)
{
    // The move goes first, so that the button acts at x, y and not where the pointer was last.
    SendReliable(Screen::InputProtocol::MoveMessage(screen, x, y));
    SendReliable(Screen::InputProtocol::ButtonMessage(button, pressed));
}

bool ScreenViewer::WakeDisplay()
{
    return Control() && SendReliable(Screen::InputProtocol::WakeMessage());
}

bool ScreenViewer::SendClipboard(const QString& message)
{
    return Control() && SendReliable(message);
}

bool ScreenViewer::SendClipboard(std::span<const QString> messages)
{
    // Stops at the first message that fails; those before it have already gone out. An empty list
    // gives true, even without control.
    for (const QString& message : messages)
        if (!SendClipboard(message))
            return false;
    return true;
}

bool ScreenViewer::SetResolution(std::int32_t screen, Screen::ScreenSize size)
{
    return Control() && SendFeedback(Screen::ResolutionProtocol::FormatRequest(screen, size));
}

bool ScreenViewer::RestoreResolution(std::int32_t screen)
{
    // No size means the restore request. Unlike SetResolution, it also works once control is off.
    return SendFeedback(Screen::ResolutionProtocol::FormatRequest(screen, std::nullopt));
}

std::optional<Screen::ScreenResolutions> ScreenViewer::ResolutionsOf(std::int32_t screen) const
{
    const auto layout = channels_.Layout();
    // The negative test comes before the cast, which would turn -1 into a huge index.
    if (!layout->Resolution || screen < 0 || static_cast<std::size_t>(screen) >= layout->Screens.size())
        return std::nullopt;
    // Held in a local so that the entry found stays valid until it is copied out. A screen without
    // modes counts as having no resolutions.
    const auto resolutions = channels_.Resolutions();
    const auto found = resolutions->find(screen);
    if (found == resolutions->end() || found->second.Modes.empty())
        return std::nullopt;
    return found->second;
}

void ScreenViewer::SetReportInterval(TimeSpan interval)
{
    reports_.SetInterval(interval);
}

} // namespace Tarnivex::Session
