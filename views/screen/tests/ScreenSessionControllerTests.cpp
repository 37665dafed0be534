// The life of a screen view's sessions on a hand-driven clock, against sessions that start, fail and dispose
// when the test says: the retry countdown, refusals without one, the frozen picture, the refresh without an
// image, notices over the statistics line, overlapping restarts and the one stop.
#include "views/screen/ScreenSessionController.h"

#include "ManualTimeSource.h"
#include "WaitUntil.h"

#include "core/AsyncLatch.h"
#include "core/Errors.h"
#include "core/UnexpectedErrors.h"
#include "localization/AppLanguage.h"
#include "localization/ConsoleTexts.h"
#include "localization/CurrentLanguage.h"
#include "localization/ScreenTexts.h"
#include "server/http/AppApiException.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << text.toStdString();
}

namespace {

using Kestova::Testing::ManualTimeSource;
using Kestova::Testing::WaitUntil;
using Tarnivex::Core::AsyncLatch;
using Tarnivex::Localization::ScreenTexts;
using Tarnivex::Transport::PeerState;
using Tarnivex::Views::IScreenSession;
using Tarnivex::Views::ScreenSessionController;
using Tarnivex::Views::ScreenSessionFigures;
using Tarnivex::Views::ScreenSessionHooks;
using namespace std::chrono_literals;

// A session whose start ends when the test says (or when it is disposed), and whose disposal can be held.
class TestSession final : public IScreenSession {
public:
    QCoro::Task<void> StartAsync() override
    {
        const auto started = started_;
        co_await started->WaitAsync();
        if (failure)
            std::rethrow_exception(failure);
        if (disposed)
            throw Tarnivex::Core::OperationCanceledException();
    }
    QCoro::Task<void> DisposeAsync() override
    {
        ++disposals;
        disposed = true;
        if (!started_->IsSet())
            started_->Set();
        const auto gate = disposeGate;
        if (gate)
            co_await gate->WaitAsync();
    }
    std::optional<QString> Route() const override { return route; }
    QString RouteText() const override { return QStringLiteral("direct"); }
    std::optional<QString> Unavailable() const override { return unavailable; }
    std::int32_t ScreenCount() const override { return screens; }
    ScreenSessionFigures Figures() const override { return {}; }

    void Start() { started_->Set(); }
    void FailWith(std::exception_ptr error)
    {
        failure = std::move(error);
        started_->Set();
    }

    std::exception_ptr failure;
    std::optional<QString> route = QStringLiteral("direct");
    std::optional<QString> unavailable;
    std::int32_t screens = 1;
    std::shared_ptr<AsyncLatch> disposeGate;
    int disposals = 0;
    bool disposed = false;

private:
    std::shared_ptr<AsyncLatch> started_ = std::make_shared<AsyncLatch>();
};

class ScreenSessionControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tarnivex::Localization::ConsoleTexts::Register();
        Tarnivex::Localization::CurrentLanguage::Apply(Tarnivex::Localization::AppLanguage::English());
    }

    ScreenSessionHooks Hooks()
    {
        ScreenSessionHooks hooks;
        hooks.Create = [this] {
            sessions.push_back(std::make_shared<TestSession>());
            if (failEveryStart)
                sessions.back()->FailWith(failEveryStart);
            return sessions.back();
        };
        hooks.Started = [this](IScreenSession&) { ++started; };
        hooks.Watched = [this] { return watched; };
        return hooks;
    }

    // Lets the posted resumptions of the sessions' latches run.
    static void Settle()
    {
        for (int round = 0; round < 5; ++round)
            QCoreApplication::sendPostedEvents();
    }

    // Time passes a second at a time, as the view's timers see it, and what they started runs.
    void Pass(int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            clock.Advance(1s);
            Settle();
        }
    }

    // The controller started and its first session connected.
    void Connect(ScreenSessionController& controller)
    {
        const int before = started;
        Tarnivex::Core::FireAndForget(controller.StartAsync());
        ASSERT_EQ(sessions.size(), 1u);
        sessions.back()->Start();
        Settle();
        controller.OnStateChanged(*sessions.back(), PeerState::Connected);
        ASSERT_EQ(started, before + 1);
    }

    void Stop(ScreenSessionController& controller)
    {
        bool done = false;
        auto stopping = [](ScreenSessionController& c, bool& d) -> QCoro::Task<void> {
            co_await c.StopAsync();
            d = true;
        }(controller, done);
        ASSERT_TRUE(WaitUntil([&] { return done; }));
    }

    ManualTimeSource clock;
    std::vector<std::shared_ptr<TestSession>> sessions;
    std::exception_ptr failEveryStart;
    int started = 0;
    bool watched = true;
};

TEST_F(ScreenSessionControllerTest, ALostLinkCountsDownTwoFiveFifteenThenThirtySeconds)
{
    ScreenSessionController controller(Hooks(), clock);
    Connect(controller);
    EXPECT_EQ(controller.Link(), u"ok"_qs);
    EXPECT_EQ(controller.StatusText(), ScreenTexts::LinkEstablished(u"direct"_qs));

    controller.OnStateChanged(*sessions.back(), PeerState::Failed);
    const QString lost = ScreenTexts::LinkLost();
    failEveryStart = std::make_exception_ptr(std::runtime_error("no route"));
    const QString failed = ScreenTexts::DisplayFailed(u"no route"_qs);
    const std::pair<int, QString> rounds[] = {
        {2, lost}, {5, failed}, {15, failed}, {30, failed}, {30, failed}};
    for (const auto& [delay, message] : rounds) {
        const std::size_t before = sessions.size();
        EXPECT_EQ(controller.Link(), u"failed"_qs);
        EXPECT_TRUE(controller.RetryVisible());
        EXPECT_TRUE(controller.OverlayVisible());
        for (int left = delay; left > 0; --left) {
            EXPECT_EQ(controller.StatusText(), ScreenTexts::RetryCountdown(message, left)) << delay;
            EXPECT_EQ(sessions.size(), before) << delay << " s, " << left << " left";
            clock.Advance(999ms);
            EXPECT_EQ(sessions.size(), before);
            clock.Advance(1ms);
        }
        Settle();
        ASSERT_EQ(sessions.size(), before + 1) << "no attempt after " << delay << " s";
    }
    // Every attempt after a failure says it reconnects; a link that comes back counts from 2 s again.
    failEveryStart = nullptr;
    Pass(30);
    sessions.back()->Start();
    Settle();
    controller.OnStateChanged(*sessions.back(), PeerState::Connected);
    EXPECT_EQ(controller.RetryAttempts(), 0);
    EXPECT_FALSE(controller.RetryVisible());
    controller.OnStateChanged(*sessions.back(), PeerState::Closed);
    EXPECT_EQ(controller.StatusText(), ScreenTexts::RetryCountdown(lost, 2));
    // Each replaced session was disposed once.
    for (std::size_t i = 0; i + 1 < sessions.size(); ++i)
        EXPECT_EQ(sessions[i]->disposals, 1) << i;
    Stop(controller);
}

TEST_F(ScreenSessionControllerTest, AFinalFailureShowsRetryWithoutACountdown)
{
    Tarnivex::Server::ApiProblem consent;
    consent.Code = u"control_not_granted"_qs;
    const std::pair<std::exception_ptr, QString> refusals[] = {
        {std::make_exception_ptr(Tarnivex::Server::AppApiException(403, consent)),
         ScreenTexts::ControlNotGranted()},
        {std::make_exception_ptr(Tarnivex::Core::NotSupportedError("Pas de décodeur H.264.")),
         u"Pas de décodeur H.264."_qs},
    };
    for (const auto& [failure, text] : refusals) {
        sessions.clear();
        ScreenSessionController controller(Hooks(), clock);
        Tarnivex::Core::FireAndForget(controller.StartAsync());
        EXPECT_EQ(controller.StatusText(), ScreenTexts::Connecting());
        sessions.back()->FailWith(failure);
        Settle();
        EXPECT_EQ(controller.StatusText(), text);
        EXPECT_TRUE(controller.RetryVisible());
        EXPECT_FALSE(controller.RetryTimerRunning());
        Pass(60);
        EXPECT_EQ(sessions.size(), 1u) << text.toStdString();
        // The Retry button still tries again, and says it reconnects only after a retried failure.
        controller.retry();
        Settle();
        EXPECT_EQ(sessions.size(), 2u);
        EXPECT_EQ(controller.StatusText(), ScreenTexts::Connecting());
        EXPECT_FALSE(controller.RetryVisible());
        Stop(controller);
    }
    // The agent's own reason and a restarting computer are not retried either.
    for (const bool restarting : {false, true}) {
        sessions.clear();
        ScreenSessionController controller(Hooks(), clock);
        Connect(controller);
        if (restarting)
            controller.SetRestartingComputer();
        else
            sessions.back()->unavailable = u"locked"_qs;
        controller.OnStateChanged(*sessions.back(), PeerState::Failed);
        EXPECT_EQ(controller.StatusText(), restarting ? ScreenTexts::RestartingComputer()
                                                      : ScreenTexts::ScreenUnavailable(u"locked"_qs));
        EXPECT_FALSE(controller.RetryTimerRunning());
        // Reconnect is the opener's way back after either.
        controller.Reconnect();
        Settle();
        EXPECT_EQ(sessions.size(), 2u);
        EXPECT_FALSE(controller.IsRestartingComputer());
        Stop(controller);
    }
}

TEST_F(ScreenSessionControllerTest, AStreamBeyondThePictureLimitIsANoticeUntilEveryScreenIsRefused)
{
    watched = false; // the screen that still shows is not the point here
    ScreenSessionController controller(Hooks(), clock);
    Connect(controller);
    sessions.back()->screens = 2;
    const QString second = ScreenTexts::ScreenUnavailable(ScreenTexts::PictureTooLarge(16384, 16384));
    const QString first = ScreenTexts::ScreenUnavailable(ScreenTexts::PictureTooLarge(8192, 8200));

    // One screen of two: a notice, once, and the status line comes back.
    controller.OnPictureRefused(*sessions.back(), 1, 16384, 16384);
    EXPECT_EQ(controller.StatusText(), second);
    EXPECT_FALSE(controller.IsFailed());
    Pass(6);
    const auto statusLine = [&] {
        return controller.StatusText().startsWith(ScreenTexts::StatusLink(u"direct"_qs));
    };
    EXPECT_TRUE(statusLine()) << controller.StatusText().toStdString();
    controller.OnPictureRefused(*sessions.back(), 1, 16384, 16384);
    EXPECT_TRUE(statusLine()) << controller.StatusText().toStdString();

    // Both: the failure with Retry and no countdown, since another attempt would be the same.
    controller.OnPictureRefused(*sessions.back(), 0, 8192, 8200);
    EXPECT_TRUE(controller.IsFailed());
    EXPECT_EQ(controller.StatusText(), first);
    EXPECT_EQ(controller.OverlayText(), first);
    EXPECT_TRUE(controller.OverlayVisible());
    EXPECT_EQ(controller.Link(), u"failed"_qs);
    EXPECT_TRUE(controller.RetryVisible());
    EXPECT_FALSE(controller.RetryTimerRunning());
    Pass(60);
    EXPECT_EQ(sessions.size(), 1u);
    EXPECT_EQ(controller.StatusText(), first);

    // Retry starts afresh: the old session's refusals no longer count, the new one's do; a stream ahead of
    // the layout that names its screen counts that screen.
    controller.retry();
    Settle();
    ASSERT_EQ(sessions.size(), 2u);
    sessions.back()->Start();
    Settle();
    controller.OnStateChanged(*sessions.back(), PeerState::Connected);
    sessions.back()->screens = 0;
    controller.OnPictureRefused(*sessions.front(), 0, 16384, 16384);
    EXPECT_FALSE(controller.IsFailed());
    controller.OnPictureRefused(*sessions.back(), 0, 16384, 16384);
    EXPECT_TRUE(controller.IsFailed());
    EXPECT_EQ(controller.StatusText(), second);
    EXPECT_FALSE(controller.RetryTimerRunning());
    Stop(controller);
}

TEST_F(ScreenSessionControllerTest, AWatchedPictureFrozenForSixSecondsFailsTheSession)
{
    ScreenSessionController controller(Hooks(), clock);
    Connect(controller);
    controller.ImageShown();
    Pass(6);
    EXPECT_FALSE(controller.IsFailed());
    // A hidden view's picture is not watched, and showing it again starts the watch afresh.
    watched = false;
    Pass(10);
    EXPECT_FALSE(controller.IsFailed());
    watched = true;
    controller.ViewShown(true);
    Pass(6);
    EXPECT_FALSE(controller.IsFailed());
    Pass(1);
    EXPECT_TRUE(controller.IsFailed());
    EXPECT_EQ(controller.StatusText(), ScreenTexts::RetryCountdown(ScreenTexts::ImageFrozen(), 2));
    // No picture yet is not a frozen one.
    Pass(2);
    ASSERT_EQ(sessions.size(), 2u);
    sessions.back()->Start();
    Settle();
    Pass(20);
    EXPECT_FALSE(controller.IsFailed());
    // While the computer restarts, a frozen picture is the restart, without a retry.
    controller.SetRestartingComputer();
    controller.ImageShown();
    Pass(7);
    EXPECT_EQ(controller.StatusText(), ScreenTexts::RestartingComputer());
    EXPECT_FALSE(controller.RetryTimerRunning());
    Stop(controller);
}

TEST_F(ScreenSessionControllerTest, ARefreshWithoutAnImageWithinThreeSecondsReopensTheSession)
{
    // The picture is not watched for freezing here.
    watched = false;
    ScreenSessionController controller(Hooks(), clock);
    Connect(controller);
    controller.FullImageRequested();
    Pass(2);
    controller.ImageShown();
    Pass(5);
    EXPECT_EQ(sessions.size(), 1u);

    controller.FullImageRequested();
    Pass(2);
    EXPECT_EQ(sessions.size(), 1u);
    Pass(1);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions.front()->disposals, 1);
    EXPECT_FALSE(controller.IsFailed());
    // Hiding the view forgets the request.
    sessions.back()->Start();
    Settle();
    controller.FullImageRequested();
    controller.ViewShown(false);
    Pass(10);
    EXPECT_EQ(sessions.size(), 2u);
    Stop(controller);
}

TEST_F(ScreenSessionControllerTest, ANoticeHoldsTheStatusLineForSixSeconds)
{
    ScreenSessionController controller(Hooks(), clock);
    Connect(controller);
    controller.ImageShown();
    Pass(2);
    const QString line = controller.StatusText();
    EXPECT_TRUE(line.startsWith(ScreenTexts::StatusLink(u"direct"_qs))) << line.toStdString();

    controller.ShowNotice(u"Copied."_qs);
    for (int second = 0; second < 5; ++second) {
        controller.ImageShown();
        Pass(1);
        EXPECT_EQ(controller.StatusText(), u"Copied."_qs) << second;
    }
    controller.ImageShown();
    Pass(1);
    EXPECT_TRUE(controller.StatusText().startsWith(ScreenTexts::StatusLink(u"direct"_qs)));
    // A lasting message replaces the notice at once, and the notice's end does not bring the old line back.
    controller.ShowNotice(u"Copied."_qs);
    controller.OnStateChanged(*sessions.back(), PeerState::Failed);
    EXPECT_EQ(controller.StatusText(), ScreenTexts::RetryCountdown(ScreenTexts::LinkLost(), 2));
    Pass(1);
    EXPECT_EQ(controller.StatusText(), ScreenTexts::RetryCountdown(ScreenTexts::LinkLost(), 1));
    Stop(controller);
}

TEST_F(ScreenSessionControllerTest, ALaterRestartWinsOverAnEarlierOneStillDisposing)
{
    ScreenSessionController controller(Hooks(), clock);
    Connect(controller);
    const auto first = sessions.front();
    first->disposeGate = std::make_shared<AsyncLatch>();
    Tarnivex::Core::FireAndForget(controller.RestartAsync());
    Tarnivex::Core::FireAndForget(controller.RestartAsync());
    ASSERT_EQ(sessions.size(), 2u);
    first->disposeGate->Set();
    Settle();
    EXPECT_EQ(sessions.size(), 2u);
    EXPECT_EQ(controller.Current(), sessions.back());
    sessions.back()->Start();
    Settle();
    EXPECT_EQ(started, 2);

    // The stop too: an attempt still disposing when the stop came makes no session.
    sessions.back()->disposeGate = std::make_shared<AsyncLatch>();
    Tarnivex::Core::FireAndForget(controller.RestartAsync());
    bool stopped = false;
    auto stopping = [](ScreenSessionController& c, bool& d) -> QCoro::Task<void> {
        co_await c.StopAsync();
        d = true;
    }(controller, stopped);
    sessions.back()->disposeGate->Set();
    ASSERT_TRUE(WaitUntil([&] { return stopped; }));
    EXPECT_EQ(sessions.size(), 2u);
    EXPECT_FALSE(controller.Current());
}

TEST_F(ScreenSessionControllerTest, EveryStopWaitsForTheOneStopAndTheStartStillRunning)
{
    auto prepared = std::make_shared<AsyncLatch>();
    ScreenSessionHooks hooks = Hooks();
    hooks.Prepare = [prepared]() -> QCoro::Task<void> { co_await prepared->WaitAsync(); };
    ScreenSessionController controller(std::move(hooks), clock);
    bool startEnded = false;
    auto starting = [](ScreenSessionController& c, bool& d) -> QCoro::Task<void> {
        co_await c.StartAsync();
        d = true;
    }(controller, startEnded);

    int stops = 0;
    const auto stop = [&]() -> QCoro::Task<void> {
        co_await controller.StopAsync();
        ++stops;
    };
    auto one = stop();
    auto two = stop();
    Settle();
    EXPECT_EQ(stops, 0) << "a stop ended before the start it cancels";
    prepared->Set();
    ASSERT_TRUE(WaitUntil([&] { return stops == 2; }));
    EXPECT_TRUE(startEnded);
    EXPECT_TRUE(sessions.empty());
    EXPECT_TRUE(controller.IsClosed());

    // With a session starting: it is disposed once, its start ends without a failure shown.
    sessions.clear();
    ScreenSessionController second(Hooks(), clock);
    Tarnivex::Core::FireAndForget(second.StartAsync());
    ASSERT_EQ(sessions.size(), 1u);
    sessions.front()->disposeGate = std::make_shared<AsyncLatch>();
    bool stopped = false;
    auto stopping = [](ScreenSessionController& c, bool& d) -> QCoro::Task<void> {
        co_await c.StopAsync();
        co_await c.StopAsync();
        d = true;
    }(second, stopped);
    Settle();
    EXPECT_FALSE(stopped);
    sessions.front()->disposeGate->Set();
    ASSERT_TRUE(WaitUntil([&] { return stopped; }));
    EXPECT_EQ(sessions.front()->disposals, 1);
    EXPECT_FALSE(second.RetryVisible());
    EXPECT_EQ(second.StatusText(), ScreenTexts::Connecting());
    EXPECT_EQ(started, 0);
    EXPECT_EQ(clock.PendingTimers(), 0u);
}

} // namespace
