#pragma once

#include "core/AsyncLatch.h"
#include "core/TimeSource.h"
#include "session/LatencyReport.h"
#include "session/ScreenRefresh.h"
#include "transport/rtc/PeerState.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace Tarnivex::Views {

// The figures of one session that the status line shows, read once a second.
struct ScreenSessionFigures {
    std::int64_t ReceivedBytes = 0;
    std::int64_t RepairedImages = 0;
    // The rate the agent aims at, when it said.
    std::optional<std::int64_t> SenderBitsPerSecond;
    Session::LatencyReport Latency;
};

// One connection attempt to the remote screen, as the controller drives it. Started at most once,
// disposed once; UI thread.
class IScreenSession {
public:
    virtual ~IScreenSession() = default;
    // Completes once the session is negotiated; throws on failure.
    virtual QCoro::Task<void> StartAsync() = 0;
    // Ends the session; may throw, which the controller traces.
    virtual QCoro::Task<void> DisposeAsync() = 0;
    // The link's route ("direct", "relay"…), none until the link stands; its wording for the technician.
    virtual std::optional<QString> Route() const = 0;
    virtual QString RouteText() const = 0;
    // The agent's reason for a screen it cannot share, as the technician reads it.
    virtual std::optional<QString> Unavailable() const = 0;
    // The screens of the agent's latest layout; none before its first.
    virtual std::int32_t ScreenCount() const = 0;
    virtual ScreenSessionFigures Figures() const = 0;
};

// What the view does at each step of a session's life. Only `Create` is needed: without it the
// controller never connects.
struct ScreenSessionHooks {
    // A new, configured and subscribed session, already the view's; none is a fault.
    std::function<std::shared_ptr<IScreenSession>()> Create;
    // The session is no longer the current one and is about to be disposed.
    std::function<void(IScreenSession&)> Releasing;
    // The session has been disposed.
    std::function<void(IScreenSession&)> Released;
    // The session started and is still the current one.
    std::function<void(IScreenSession&)> Started;
    // The attempt failed or the link went.
    std::function<void()> Failed;
    // Awaited once before the first attempt.
    std::function<QCoro::Task<void>()> Prepare;
    // Whether a picture is watched for freezing (the view shown, or a screen detached).
    std::function<bool()> Watched;
};

// The life of a screen view's sessions: each attempt (start, retry, reconnect, refresh without a link)
// disposes the previous session and starts a new one; a failure shows its text with the Retry button and,
// when it may be retried, the countdown of 2, 5, 15 then 30 s; the statistics tick writes the status line
// unless a notice holds it, reopens a session whose asked-for full image did not come within 3 s and fails
// one whose watched picture froze for 6 s. The one stop ends the current session and any attempt still
// running. Timers on the given time source; UI thread.
class ScreenSessionController : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString statusText READ StatusText NOTIFY statusTextChanged FINAL)
    Q_PROPERTY(QString statusTip READ StatusTip NOTIFY statusTextChanged FINAL)
    Q_PROPERTY(QString overlayText READ OverlayText NOTIFY overlayChanged FINAL)
    Q_PROPERTY(bool overlayVisible READ OverlayVisible NOTIFY overlayChanged FINAL)
    Q_PROPERTY(QString link READ Link NOTIFY linkStateChanged FINAL)
    Q_PROPERTY(bool retryVisible READ RetryVisible NOTIFY retryVisibleChanged FINAL)

public:
    static constexpr std::chrono::milliseconds Tick{1000};
    static constexpr std::chrono::milliseconds NoticeTime{6000};
    static constexpr std::chrono::milliseconds NoImageLimit{6000};
    static constexpr std::chrono::milliseconds LatencyTraceInterval{10000};

    explicit ScreenSessionController(ScreenSessionHooks hooks,
                                     Core::TimeSource& time = Core::TimeSource::System(),
                                     QObject* parent = nullptr);
    ~ScreenSessionController() override;

    // The first attempt, after the view's own preparation (`Prepare`).
    QCoro::Task<void> StartAsync();
    // A new attempt; a later one (or the stop) wins over an earlier one still disposing. Never throws for
    // a failed connection.
    QCoro::Task<void> RestartAsync();
    // Ends the current session and waits for the attempts still running; once only, later calls wait too.
    QCoro::Task<void> StopAsync();
    bool IsClosed() const { return closed_; }
    // The Retry button.
    Q_INVOKABLE void retry();
    // The opener asks for the screen again: only when failed or after a restart of the computer.
    void Reconnect();
    // An accepted restart of the remote computer: the next loss of the link is not retried.
    void SetRestartingComputer() { restartingComputer_ = true; }
    bool IsRestartingComputer() const { return restartingComputer_; }

    const std::shared_ptr<IScreenSession>& Current() const { return current_; }
    bool HasLiveLink() const;
    // A session event on the UI thread; ignored unless `session` is the current one.
    void OnStateChanged(const IScreenSession& session, Transport::PeerState state);
    // A picture reached the screen; the view shown again (its picture is watched from now) or hidden.
    void ImageShown();
    void ViewShown(bool shown);
    // A full image was asked for: without one within 3 s the session is reopened.
    void FullImageRequested();
    // The surfaces were made again: the overlay comes back while no picture was ever shown.
    void SurfacesRebuilt();
    std::int64_t FramesShown() const { return framesShown_; }
    std::int64_t LastImageTime() const { return lastImageTime_; }

    bool IsFailed() const { return failed_; }
    bool RetryTimerRunning() const { return bool(retryTimer_); }
    int RetryAttempts() const { return retryAttempts_; }
    int RetrySecondsLeft() const { return retrySeconds_; }
    bool StatisticsRunning() const { return bool(statisticsTimer_); }

    const QString& StatusText() const { return status_; }
    QString StatusTip() const;
    const QString& OverlayText() const { return overlayText_; }
    bool OverlayVisible() const { return overlayVisible_; }
    bool RetryVisible() const { return retryVisible_; }
    const QString& Link() const { return link_; }
    // A lasting state: the status line and the overlay.
    void ShowMessage(const QString& text);
    // The current session cannot show anything (its pictures are beyond what the console shows): the
    // failure, without a countdown, since another attempt would be the same.
    void CannotShow(const QString& message);
    // A screen's stream declares a picture beyond what the console shows, so that screen will show nothing:
    // a notice while another screen still may, the failure of `CannotShow` once every screen is refused.
    // Ignored unless `session` is the current one.
    void OnPictureRefused(const IScreenSession& session, std::int32_t screen, std::int32_t width,
                          std::int32_t height);
    // A short outcome: holds the status line for 6 s, after which the line comes back.
    void ShowNotice(const QString& text);
    // The text of a failed start.
    static QString Describe(std::exception_ptr failure);

Q_SIGNALS:
    void statusTextChanged();
    void overlayChanged();
    void linkStateChanged();
    void retryVisibleChanged();

private:
    // A timer of the time source that fires every `Tick` until stopped; it may be stopped or restarted
    // from its own tick.
    class Ticker {
    public:
        explicit Ticker(Core::TimeSource& time) : time_(time) {}
        void Start(std::chrono::milliseconds interval, std::function<void()> tick);
        void Stop();
        explicit operator bool() const { return handle_ != nullptr; }

    private:
        void Arm();
        Core::TimeSource& time_;
        std::chrono::milliseconds interval_{};
        std::function<void()> tick_;
        std::unique_ptr<Core::TimerHandle> handle_;
        // The handle that is firing: it may not go while it fires.
        std::unique_ptr<Core::TimerHandle> spent_;
    };

    QCoro::Task<void> AttemptAsync();
    QCoro::Task<void> DisposeAsync(std::shared_ptr<IScreenSession> session, const QString& trace);
    void Fail(const QString& message, bool retry);
    void OnRetryTick();
    void ShowRetryCountdown();
    void UpdateStatistics();
    void SetStatus(const QString& text);
    void SetRetryVisible(bool visible);
    void SetLink(const QString& state);
    void SetOverlayVisible(bool visible);
    std::int64_t Now() const;

    ScreenSessionHooks hooks_;
    Core::TimeSource& time_;
    std::shared_ptr<IScreenSession> current_;
    bool closed_ = false;
    bool failed_ = false;
    bool restartingComputer_ = false;
    // Counts the attempts and the stop: an attempt that finds a later one begun goes no further.
    std::uint64_t attempt_ = 0;
    // Attempts still running, which the stop waits for; shared so that it outlives the controller.
    struct Running {
        int count = 0;
        std::shared_ptr<Core::AsyncLatch> idle;
    };
    class RunningGuard;
    std::shared_ptr<Running> running_ = std::make_shared<Running>();
    std::shared_ptr<Core::AsyncLatch> stopped_ = std::make_shared<Core::AsyncLatch>();
    bool stopping_ = false;
    bool started_ = false;

    int retryAttempts_ = 0;
    int retrySeconds_ = 0;
    QString retryMessage_;
    bool retryVisible_ = false;
    Ticker retryTimer_;
    Ticker statisticsTimer_;
    std::unique_ptr<Core::TimerHandle> noticeTimer_;
    std::unique_ptr<Core::TimerHandle> spentNotice_;

    QString status_;
    QString lastStatus_;
    QString overlayText_;
    bool overlayVisible_ = false;
    QString link_;
    std::int64_t noticeUntil_ = 0;
    std::int64_t lastLatencyTrace_ = 0;
    std::int64_t sampleBytes_ = 0;
    std::int64_t sampleFrames_ = 0;
    std::int64_t sampleTime_ = 0;
    QString statisticsDetail_;

    // The current session's screens whose pictures are refused, one bit each.
    std::uint32_t refusedScreens_ = 0;
    std::int64_t framesShown_ = 0;
    std::int64_t lastImageTime_ = 0;
    Session::ScreenRefresh refresh_;
};

} // namespace Tarnivex::Views
