/*
 * Runs the remote screen's sessions one after another and turns their events into the status line,
 * the overlay, the link state and the retry button. Each attempt takes a number, detaches and
 * disposes the current session, then creates and starts the next; after every wait it checks that
 * the controller still exists and that nothing newer has taken over. A failure may start a
 * countdown that ends in another attempt, while a running session is sampled by a one-second tick
 * that also watches for missing pictures. The stop closes the controller first, then waits until
 * the last running attempt has ended.
 */
#include "views/screen/ScreenSessionController.h"

#include "core/ErrorSink.h"
#include "core/Errors.h"
#include "core/OwnerGuard.h"
#include "core/Trace.h"
#include "core/UnexpectedErrors.h"
#include "localization/ScreenTexts.h"
#include "server/http/AppApiException.h"
#include "server/http/ServerUnavailableException.h"
#include "session/LatencyText.h"
#include "session/LinkRetry.h"

#include <QLocale>

#include <algorithm>
#include <new>

namespace Tarnivex::Views {

using Localization::ScreenTexts;

namespace {

const QString LinkOk = QStringLiteral("ok");
const QString LinkWarning = QStringLiteral("warning");
const QString LinkFailed = QStringLiteral("failed");

} // namespace

// Counts an attempt as running for as long as its frame lives; the last to end lets a waiting stop go.
class ScreenSessionController::RunningGuard {
public:
    // Holds the shared counter and not the controller, so a coroutine that ends after the
    // controller is gone can still count itself out.
    explicit RunningGuard(std::shared_ptr<Running> running) : running_(std::move(running))
    {
        ++running_->count;
    }
    ~RunningGuard()
    {
        // The latch exists only while a stop is waiting; otherwise reaching zero has nobody to
        // wake.
        if (--running_->count == 0 && running_->idle)
            running_->idle->Set();
    }
    // A copy would count down twice for one count up.
    RunningGuard(const RunningGuard&) = delete;
    RunningGuard& operator=(const RunningGuard&) = delete;

private:
    std::shared_ptr<Running> running_;
};

void ScreenSessionController::Ticker::Start(std::chrono::milliseconds interval, std::function<void()> tick)
{
    // Drops a handle that is still armed, so a restart never leaves two timers running.
    Stop();
    interval_ = interval;
    tick_ = std::move(tick);
    Arm();
}

void ScreenSessionController::Ticker::Stop()
{
    // Never the firing handle: that one has moved to spent_ before its tick runs.
    handle_.reset();
}

void ScreenSessionController::Ticker::Arm()
{
    handle_ = time_.StartTimer(interval_, [this] {
        // The firing handle stays until the next one fires; the tick may stop or restart the timer.
        spent_ = std::move(handle_);
        // Armed before the tick runs, so that a Stop inside the tick cancels the next firing too.
        Arm();
        // A copy, because a tick that calls Start replaces tick_ while it is still running.
        const auto tick = tick_;
        tick();
    });
}

// The time source is kept by reference, here and in both tickers, so it must outlive the
// controller. Nothing connects until an attempt is asked for.
ScreenSessionController::ScreenSessionController(ScreenSessionHooks hooks, Core::TimeSource& time,
                                                 QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)), time_(time), retryTimer_(time), statisticsTimer_(time)
{
}

ScreenSessionController::~ScreenSessionController() = default;

// With a frequency of 1,000,000,000 per second, one millisecond is 1,000,000 ticks, so a timestamp
// of 2,500,000 gives 2. The lower bound on the divisor avoids a division by zero for a frequency
// under 1000.
std::int64_t ScreenSessionController::Now() const
{
    // Milliseconds, never 0 (0 means "none" to the watchdogs).
    const std::int64_t perMillisecond = std::max<std::int64_t>(1, time_.TimestampFrequency() / 1000);
    return std::max<std::int64_t>(1, time_.GetTimestamp() / perMillisecond);
}

QCoro::Task<void> ScreenSessionController::StartAsync()
{
    if (closed_ || std::exchange(started_, true))
        co_return;
    // Taken before the preparation, so that a stop also waits for a start still in Prepare.
    // Prepare must therefore not await the stop itself: each would wait for the other.
    const RunningGuard running(running_);
    const Core::OwnerWatch owner(this);
    if (hooks_.Prepare) {
        co_await hooks_.Prepare();
        // Gone() comes first: closed_ may be read only while the controller exists.
        if (owner.Gone() || closed_)
            co_return;
    }
    co_await AttemptAsync();
}

QCoro::Task<void> ScreenSessionController::RestartAsync()
{
    if (closed_)
        co_return;
    const RunningGuard running(running_);
    co_await AttemptAsync();
}

// Uses only its parameters, so it can finish after the controller is gone; the shared pointer
// keeps the session alive meanwhile. The trace text is a reference, so callers must await the call
// in the same expression. A failed disposal is traced and swallowed, which lets the caller go on
// to its next step.
QCoro::Task<void> ScreenSessionController::DisposeAsync(std::shared_ptr<IScreenSession> session,
                                                        const QString& trace)
{
    try {
        co_await session->DisposeAsync();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        Core::Trace(trace + Core::DescribeError(std::current_exception()));
    }
}

QCoro::Task<void> ScreenSessionController::AttemptAsync()
{
    if (!hooks_.Create || closed_)
        co_return;
    const Core::OwnerWatch owner(this);
    // The number is compared after the disposal below: if a later attempt or the stop has raised
    // attempt_, this one gives way.
    const std::uint64_t attempt = ++attempt_;
    retryTimer_.Stop();
    refresh_.Pending = 0;
    SetRetryVisible(false);
    failed_ = false;
    // Detached before the wait, so that late events of the old session are ignored and an
    // overlapping attempt cannot dispose it a second time.
    if (auto old = std::exchange(current_, nullptr)) {
        statisticsTimer_.Stop();
        if (hooks_.Releasing)
            hooks_.Releasing(*old);
        co_await DisposeAsync(old, QStringLiteral("Arrêt de l'affichage précédent : "));
        if (owner.Gone())
            co_return;
        // Called before the check for a later attempt, so that a session announced as releasing is
        // also announced as released when this attempt gives way.
        if (hooks_.Released)
            hooks_.Released(*old);
        // A later restart (the retry button pressed again) or the stop took over meanwhile.
        if (attempt != attempt_)
            co_return;
    }
    if (closed_)
        co_return;
    ShowMessage(retryAttempts_ <= 0 ? ScreenTexts::Connecting() : ScreenTexts::Reconnecting());
    SetLink(LinkWarning);
    std::shared_ptr<IScreenSession> session = hooks_.Create();
    if (!session)
        throw Core::InvalidOperationError("Aucune session d'écran.");
    // Made current before it starts: state changes during the negotiation are then accepted, and a
    // stop can find the session and dispose it.
    current_ = session;
    // With 0, the frozen-picture watch waits for this session's first picture.
    lastImageTime_ = 0;
    refusedScreens_ = 0;

    std::exception_ptr failure;
    try {
        co_await session->StartAsync();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // Checked before the failure is looked at, so that the error of a replaced or stopped session
    // does not cover the state of the newer one.
    if (owner.Gone() || current_ != session || closed_)
        co_return;
    if (failure) {
        // The failed session stays in current_; the next attempt or the stop disposes it.
        Fail(Describe(failure), Session::LinkRetry::ShouldRetry(failure));
        co_return;
    }
    if (hooks_.Started)
        hooks_.Started(*session);
    // A sample time of 0 makes the first tick only record a baseline, so the rates never mix two
    // sessions' byte counts.
    sampleBytes_ = 0;
    sampleFrames_ = 0;
    sampleTime_ = 0;
    statisticsTimer_.Start(Tick, [this] { UpdateStatistics(); });
}

QCoro::Task<void> ScreenSessionController::StopAsync()
{
    // Every caller waits for the one stop; the latch outlives the controller for those still waiting.
    const auto stopped = stopped_;
    if (!std::exchange(stopping_, true)) {
        const Core::OwnerWatch owner(this);
        // Set before any wait, along with the raised attempt number, so that attempts resumed
        // during the disposal go no further.
        closed_ = true;
        ++attempt_;
        retryTimer_.Stop();
        statisticsTimer_.Stop();
        if (auto session = std::exchange(current_, nullptr)) {
            if (hooks_.Releasing)
                hooks_.Releasing(*session);
            co_await DisposeAsync(session, QStringLiteral("Fermeture de l'écran : "));
            if (owner.Gone()) {
                // Other callers may still be waiting on the latch, which the local copy keeps
                // alive.
                stopped->Set();
                co_return;
            }
            if (hooks_.Released)
                hooks_.Released(*session);
        }
        // An attempt still running (its session disposed above, or before it made one) ends first.
        if (const auto running = running_; running->count > 0) {
            // Made only when an attempt is running, since the last guard is what sets it. From the
            // wait on, only local copies are used because the controller may be gone.
            running->idle = std::make_shared<Core::AsyncLatch>();
            const auto idle = running->idle;
            co_await idle->WaitAsync();
        }
        stopped->Set();
        co_return;
    }
    if (!stopped->IsSet())
        co_await stopped->WaitAsync();
}

void ScreenSessionController::retry()
{
    if (closed_)
        return;
    Core::FireAndForget(RestartAsync());
}

// Clearing the restart mark makes later losses of the link retried again. The mark alone is enough
// to reconnect, even before any loss has been noticed.
void ScreenSessionController::Reconnect()
{
    if (closed_ || !(failed_ || restartingComputer_))
        return;
    restartingComputer_ = false;
    Core::FireAndForget(RestartAsync());
}

// A link state of "warning" still counts once a route is known; only a missing session, a missing
// route or a failure does not.
bool ScreenSessionController::HasLiveLink() const
{
    return current_ && current_->Route().has_value() && link_ != LinkFailed;
}

void ScreenSessionController::OnStateChanged(const IScreenSession& session, Transport::PeerState state)
{
    if (closed_ || current_.get() != &session)
        return;
    switch (state) {
    case Transport::PeerState::Connected:
        // A session already known to show nothing stays on its failure.
        if (failed_)
            return;
        // The next loss starts again from the shortest delay. The overlay stays until a picture
        // arrives.
        retryAttempts_ = 0;
        SetLink(LinkOk);
        SetStatus(ScreenTexts::LinkEstablished(session.RouteText()));
        break;
    case Transport::PeerState::Failed:
    case Transport::PeerState::Closed: {
        // An announced restart outranks the agent's reason, which outranks a plain loss. Only the
        // plain loss is retried automatically.
        const auto unavailable = session.Unavailable();
        QString message;
        if (restartingComputer_)
            message = ScreenTexts::RestartingComputer();
        else if (unavailable)
            message = ScreenTexts::ScreenUnavailable(*unavailable);
        else
            message = ScreenTexts::LinkLost();
        Fail(message, !restartingComputer_ && !unavailable);
        break;
    }
    default:
        break;
    }
}

void ScreenSessionController::ImageShown()
{
    // Counts across sessions and is not reset by an attempt, so SurfacesRebuilt brings the overlay
    // back only if no picture was ever shown.
    ++framesShown_;
    lastImageTime_ = Now();
    refresh_.ImageShown(lastImageTime_);
    SetOverlayVisible(false);
}

void ScreenSessionController::SurfacesRebuilt()
{
    SetOverlayVisible(framesShown_ == 0 && !overlayText_.isEmpty());
}

void ScreenSessionController::SetOverlayVisible(bool visible)
{
    if (visible == overlayVisible_)
        return;
    overlayVisible_ = visible;
    Q_EMIT overlayChanged();
}

void ScreenSessionController::ViewShown(bool shown)
{
    // A hidden view does not count as frozen: the watch starts again now.
    if (shown && lastImageTime_ != 0)
        lastImageTime_ = Now();
    // Drops the wait for a requested full image, so that hiding the view does not lead to a
    // reopening.
    if (!shown)
        refresh_.Pending = 0;
}

void ScreenSessionController::FullImageRequested()
{
    refresh_.Request(Now());
}

// Rethrows to sort the failure by type, so it must not be null. The specific types come before
// std::exception, and an error code without a text of its own falls back to the message the
// exception carries.
QString ScreenSessionController::Describe(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Server::AppApiException& error) {
        const QString code = error.ErrorCode().value_or(QString());
        if (code == u"control_not_granted")
            return ScreenTexts::ControlNotGranted();
        if (code == u"agent_unavailable")
            return ScreenTexts::AgentUnavailable();
        if (code == u"screen_unavailable")
            return ScreenTexts::ScreenShareFailed();
        return ScreenTexts::DisplayFailed(error.Message());
    } catch (const Server::ServerUnavailableException&) {
        return ScreenTexts::ServerUnavailable();
    } catch (const Core::NotSupportedError& error) {
        return QString::fromUtf8(error.what());
    } catch (const std::exception& error) {
        return ScreenTexts::DisplayFailed(Core::MessageOf(error));
    } catch (...) {
        return ScreenTexts::DisplayFailed(QString());
    }
}

// Failed followed by Closed for the same loss counts once: the second call finds the countdown
// running and returns. Without a countdown, a further failure replaces the message and may start
// one.
void ScreenSessionController::Fail(const QString& message, bool retry)
{
    // The countdown in progress stays.
    if (failed_ && retryTimer_)
        return;
    failed_ = true;
    statisticsTimer_.Stop();
    SetLink(LinkFailed);
    ShowMessage(message);
    SetRetryVisible(true);
    if (hooks_.Failed)
        hooks_.Failed();
    // closed_ is read after the hook, which may itself have begun the stop.
    if (!retry || closed_)
        return;
    // Raised first, so the first failure asks for the delay of attempt 1. The delay is cut to
    // whole seconds, as the countdown shows them.
    ++retryAttempts_;
    retrySeconds_ = int(std::chrono::duration_cast<std::chrono::seconds>(
                            Session::LinkRetry::Delay(std::int32_t(retryAttempts_)))
                            .count());
    retryMessage_ = message;
    ShowRetryCountdown();
    retryTimer_.Start(Tick, [this] { OnRetryTick(); });
}

void ScreenSessionController::CannotShow(const QString& message)
{
    if (closed_ || !current_)
        return;
    // Stopping the countdown and clearing failed_ keeps Fail from taking its early return, so this
    // message replaces the earlier one and no attempt follows.
    retryTimer_.Stop();
    failed_ = false;
    Fail(message, false);
}

void ScreenSessionController::OnPictureRefused(const IScreenSession& session, std::int32_t screen,
                                               std::int32_t width, std::int32_t height)
{
    constexpr std::int32_t MaxScreens = 32; // as many as the mask holds
    // The range check also keeps the shift below valid, as a 32-bit value cannot be shifted by 32
    // or more.
    if (closed_ || current_.get() != &session || screen < 0 || screen >= MaxScreens)
        return;
    const std::uint32_t bit = std::uint32_t{1} << screen;
    // A screen is reported once per session, however often its stream declares the size.
    if ((refusedScreens_ & bit) != 0)
        return;
    refusedScreens_ |= bit;
    // A stream may come before the layout that names its screen.
    const std::int32_t count = std::clamp(std::max(session.ScreenCount(), screen + 1), 1, MaxScreens);
    // With two screens the full mask is binary 11: refusing screen 0 gives 01 and a notice, then
    // refusing screen 1 gives 11 and the failure. For 32 screens the shift would be out of range,
    // hence the separate case.
    const std::uint32_t all = count == MaxScreens ? ~std::uint32_t{0} : (std::uint32_t{1} << count) - 1;
    const QString text = ScreenTexts::ScreenUnavailable(ScreenTexts::PictureTooLarge(width, height));
    if ((refusedScreens_ & all) == all)
        CannotShow(text);
    else
        ShowNotice(text);
}

void ScreenSessionController::ShowRetryCountdown()
{
    ShowMessage(ScreenTexts::RetryCountdown(retryMessage_, retrySeconds_));
}

void ScreenSessionController::OnRetryTick()
{
    if (closed_ || !failed_) {
        retryTimer_.Stop();
        return;
    }
    // From 2 seconds, the first tick shows 1 and the second reaches 0 and starts the attempt
    // without showing 0.
    --retrySeconds_;
    if (retrySeconds_ > 0) {
        ShowRetryCountdown();
        return;
    }
    retryTimer_.Stop();
    Core::FireAndForget(RestartAsync());
}

void ScreenSessionController::UpdateStatistics()
{
    const auto session = current_;
    if (!session)
        return;
    // Until a route is known there is neither a status line nor a watch for missing pictures.
    const auto route = session->Route();
    if (!route)
        return;
    const std::int64_t now = Now();
    // The reopening takes this session out of current_, so the tick must end here instead of
    // sampling it.
    if (!failed_ && refresh_.ShouldReopen(now)) {
        Core::Trace(QStringLiteral("Aucune image après l'actualisation (liaison ") + *route +
                    QStringLiteral(") : écran rouvert."));
        ShowNotice(ScreenTexts::NoImageAfterRefresh());
        Core::FireAndForget(RestartAsync());
        return;
    }
    // Without a Watched hook the picture counts as watched. A session that has shown nothing yet
    // is not judged here.
    const bool watched = lastImageTime_ != 0 && !failed_ && (!hooks_.Watched || hooks_.Watched());
    // The limit is exclusive: a picture from 10,000 ms is still accepted at 16,000 and frozen from
    // 16,001.
    if (watched && now - lastImageTime_ > NoImageLimit.count()) {
        Core::Trace(QStringLiteral("Aucune image depuis ") + QString::number((now - lastImageTime_) / 1000) +
                    QStringLiteral(" s (liaison ") + *route + QStringLiteral(") : écran rouvert."));
        lastImageTime_ = 0;
        // A computer that is restarting stops sending too: that is not a frozen picture to retry.
        if (restartingComputer_)
            Fail(ScreenTexts::RestartingComputer(), false);
        else
            Fail(ScreenTexts::ImageFrozen(), true);
        return;
    }
    const ScreenSessionFigures figures = session->Figures();
    const std::int64_t frames = framesShown_;
    if (sampleTime_ != 0) {
        // The floor of one millisecond avoids a division by zero when two ticks read the same
        // time.
        const double seconds = std::max(0.001, double(now - sampleTime_) / 1000.0);
        const QLocale locale;
        // 1,250,000 bytes received in one second make 10.0 megabits per second.
        const double rate = double(figures.ReceivedBytes - sampleBytes_) * 8.0 / seconds / 1'000'000.0;
        const QString rateText =
            figures.SenderBitsPerSecond
                ? ScreenTexts::StatusRateTarget(
                      locale.toString(rate, 'f', 1),
                      locale.toString(double(*figures.SenderBitsPerSecond) / 1'000'000.0, 'f', 1))
                : ScreenTexts::StatusRate(locale.toString(rate, 'f', 1));
        const QString detail = Session::LatencyText::Detail(figures.Latency);
        const bool detailChanged = detail != statisticsDetail_;
        statisticsDetail_ = detail;
        if (now >= noticeUntil_) {
            QString line = ScreenTexts::StatusLink(session->RouteText()) + QStringLiteral(" · ") +
                           ScreenTexts::StatusFramesShown(
                               locale.toString(double(frames - sampleFrames_) / seconds, 'f', 0)) +
                           QStringLiteral(" · ") + rateText;
            const QString summary = Session::LatencyText::Summary(figures.Latency);
            if (!summary.isEmpty())
                line += QStringLiteral(" · ") + summary;
            line += QStringLiteral(" · ") + ScreenTexts::StatusRepaired(figures.RepairedImages);
            SetStatus(line);
        } else if (detailChanged) {
            // The tip shares the status line's signal, so its new detail is announced even while a
            // notice holds the line.
            Q_EMIT statusTextChanged();
        }
        // Traced at once the first time an end-to-end latency is known, then at most every ten
        // seconds, across sessions too.
        if (figures.Latency.EndToEnd &&
            (lastLatencyTrace_ == 0 || now - lastLatencyTrace_ >= LatencyTraceInterval.count())) {
            lastLatencyTrace_ = now;
            QString line = statisticsDetail_;
            line.replace(QLatin1Char('\n'), QLatin1Char(' '));
            Core::Trace(QStringLiteral("Écran du client, liaison ") + *route + QStringLiteral(" : ") + line);
        }
    }
    // Moved on every completed tick, also under a notice, so the first line after a notice covers
    // one interval and not the whole pause.
    sampleBytes_ = figures.ReceivedBytes;
    sampleFrames_ = frames;
    sampleTime_ = now;
}

void ScreenSessionController::SetStatus(const QString& text)
{
    // Recorded before the comparison, so that it is up to date even when the shown text does not
    // change.
    lastStatus_ = text;
    // A notice's own end has moved its handle aside before it comes here.
    noticeTimer_.reset();
    if (text == status_)
        return;
    status_ = text;
    Q_EMIT statusTextChanged();
}

void ScreenSessionController::ShowMessage(const QString& text)
{
    SetStatus(text);
    overlayText_ = text;
    overlayVisible_ = true;
    // Emitted without a comparison, because the text may change while the overlay is already
    // visible.
    Q_EMIT overlayChanged();
}

void ScreenSessionController::ShowNotice(const QString& text)
{
    if (text.isEmpty())
        return;
    // SetStatus overwrites lastStatus_, so the lasting text is put back afterwards. If a second
    // notice follows within six seconds, the line still returns to the lasting text and not to the
    // first notice.
    const QString keep = lastStatus_;
    SetStatus(text);
    lastStatus_ = keep;
    noticeUntil_ = Now() + NoticeTime.count();
    noticeTimer_ = time_.StartTimer(NoticeTime, [this] {
        // Moved aside first, because SetStatus resets noticeTimer_ and would otherwise destroy the
        // handle that is firing.
        spentNotice_ = std::move(noticeTimer_);
        SetStatus(lastStatus_);
    });
}

QString ScreenSessionController::StatusTip() const
{
    if (statisticsDetail_.isEmpty())
        return status_;
    return status_ + QStringLiteral("\n\n") + statisticsDetail_;
}

void ScreenSessionController::SetRetryVisible(bool visible)
{
    if (visible == retryVisible_)
        return;
    retryVisible_ = visible;
    Q_EMIT retryVisibleChanged();
}

void ScreenSessionController::SetLink(const QString& state)
{
    link_ = state;
    Q_EMIT linkStateChanged();
}

} // namespace Tarnivex::Views
