// The screen view's life against the server double and the agent double: a killed computer that comes back
// on the same port, a picture that freezes and a refresh without an answer, a start the server refuses, a
// close during the start, and the stop awaited by several callers and by the close of all views.
#include "ScreenViewFixture.h"

#include "AwaitTask.h"
#include "WaitUntil.h"

#include "core/UnexpectedErrors.h"
#include "localization/ScreenTexts.h"
#include "views/screen/ScreenSurface.h"
#include "views/screen/ScreenViewerView.h"
#include "views/screen/ScreenViewerWindow.h"
#include "views/screen/ScreensPanel.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrl>

using Kestova::Testing::WaitUntil;
using Tarnivex::Localization::ScreenTexts;
using Tarnivex::Views::ScreenSessionController;
using Tarnivex::Views::ScreenSurface;
using Tarnivex::Views::ScreenViewerView;
using Tarnivex::Views::ScreenViewerWindow;
using namespace std::chrono_literals;

namespace {

constexpr auto Limit = 60s;

class ScreenViewLifecycleTest : public Kestova::Testing::Views::ScreenViewFixture {
protected:
    // Every status line the view showed, in order.
    static std::shared_ptr<QStringList> Statuses(ScreenViewerView& view)
    {
        auto seen = std::make_shared<QStringList>();
        QObject::connect(view.ControllerObject(), &ScreenSessionController::statusTextChanged, &view,
                         [seen, &view] { seen->append(view.Controller().StatusText()); });
        return seen;
    }
    static std::shared_ptr<QStringList> Links(ScreenViewerView& view)
    {
        auto seen = std::make_shared<QStringList>();
        QObject::connect(view.ControllerObject(), &ScreenSessionController::linkStateChanged, &view,
                         [seen, &view] { seen->append(view.Controller().Link()); });
        return seen;
    }
    QString ScreenLink() { return agent->Report(QStringLiteral("screen")).value(u"id").toString(); }
};

} // namespace

TEST_F(ScreenViewLifecycleTest, AKilledComputerStartedAgainOnItsPortGivesTheCountdownAndThePictureComesBack)
{
    StartAgent(QStringLiteral("640x360"));
    const int port = QUrl(agent->Origin()).port();
    auto* view = new ScreenViewerView(engine, Members());
    ScreenViewerWindow window(view);
    const auto statuses = Statuses(*view);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(WaitUntil([&] { return Pictured(*view) && view->Controller().Link() == u"ok"; }, Limit))
        << view->Controller().StatusText().toStdString();
    // The statistics line, once a second, once the first pictures are in.
    ASSERT_TRUE(WaitUntil([&] { return view->Controller().StatusText().contains(u"fps"); }, Limit))
        << view->Controller().StatusText().toStdString();
    EXPECT_TRUE(
        view->Controller().StatusText().startsWith(ScreenTexts::StatusLink(*view->Viewer()->RouteText())))
        << view->Controller().StatusText().toStdString();
    ASSERT_EQ(viewers.size(), 1u);

    // The computer vanishes without a goodbye and is back on the same port at once.
    agent->Http("POST", "/script/kill");
    agent.emplace(QStringList{QStringLiteral("--port"), QString::number(port), QStringLiteral("--screens"),
                              QStringLiteral("640x360"), QStringLiteral("--solid")});
    ASSERT_EQ(agent->Origin(), services->server.State().AgentOrigin)
        << "the agent double did not start again";

    // The lost picture ends in the failed state with its countdown, then a new session shows pictures.
    ASSERT_TRUE(WaitUntil([&] { return view->Controller().IsFailed(); }, Limit))
        << view->Controller().StatusText().toStdString();
    EXPECT_EQ(view->Controller().Link(), u"failed"_qs);
    EXPECT_TRUE(view->Controller().RetryVisible());
    EXPECT_TRUE(view->Controller().RetryTimerRunning());
    EXPECT_EQ(view->Controller().RetryAttempts(), 1);
    EXPECT_TRUE(view->Controller().StatusText().contains(ScreenTexts::RetryCountdown(QString(), 2).trimmed()))
        << view->Controller().StatusText().toStdString();
    ASSERT_TRUE(WaitUntil(
        [&] { return viewers.size() >= 2u && view->Controller().Link() == u"ok" && Pictured(*view); }, Limit))
        << view->Controller().StatusText().toStdString();
    EXPECT_FALSE(view->Controller().RetryVisible());
    EXPECT_EQ(view->Controller().RetryAttempts(), 0);
    EXPECT_TRUE(statuses->contains(ScreenTexts::Reconnecting())) << statuses->join(u'\n').toStdString();
    EXPECT_TRUE(viewers.front().expired() || viewers.front().lock() != view->Viewer());

    window.close();
    ASSERT_TRUE(WaitUntil([&] { return !window.isVisible(); }, Limit));
}

TEST_F(ScreenViewLifecycleTest, AFrozenPictureFailsWithItsCountdownAndARefreshWithoutAnswerReopensAtOnce)
{
    StartAgent(QStringLiteral("640x360"));
    auto* view = new ScreenViewerView(engine, Members());
    ScreenViewerWindow window(view);
    const auto statuses = Statuses(*view);
    const auto links = Links(*view);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(WaitUntil([&] { return Pictured(*view) && view->Controller().Link() == u"ok"; }, Limit));

    // The screen stops sending: no image for more than 6 s, the frozen text, the countdown, a new session.
    ASSERT_EQ(agent
                  ->Http("POST", "/script/stop-screen",
                         {{QStringLiteral("link"), ScreenLink()}, {QStringLiteral("screen"), 0}})
                  .first,
              200);
    ASSERT_TRUE(WaitUntil([&] { return view->Controller().IsFailed(); }, Limit))
        << view->Controller().StatusText().toStdString();
    EXPECT_TRUE(view->Controller().StatusText().startsWith(ScreenTexts::ImageFrozen()))
        << view->Controller().StatusText().toStdString();
    EXPECT_TRUE(view->Controller().RetryTimerRunning());
    ASSERT_TRUE(WaitUntil(
        [&] { return viewers.size() == 2u && view->Controller().Link() == u"ok" && Pictured(*view); }, Limit))
        << view->Controller().StatusText().toStdString();

    // A full image asked of a screen that no longer sends: 3 s later the session is reopened directly,
    // without the failed state.
    ASSERT_EQ(agent
                  ->Http("POST", "/script/stop-screen",
                         {{QStringLiteral("link"), ScreenLink()}, {QStringLiteral("screen"), 0}})
                  .first,
              200);
    // The last pictures sent before the stop are shown first: the refresh is asked once none came for 1 s.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto before = view->Controller().FramesShown();
            QTest::qWait(1000);
            return view->Controller().FramesShown() == before;
        },
        Limit));
    links->clear();
    statuses->clear();
    view->refreshScreen();
    EXPECT_EQ(view->Controller().StatusText(), ScreenTexts::FullImageRequested());
    ASSERT_TRUE(WaitUntil([&] { return viewers.size() == 3u; }, Limit))
        << view->Controller().StatusText().toStdString();
    EXPECT_TRUE(statuses->contains(ScreenTexts::NoImageAfterRefresh()))
        << statuses->join(u'\n').toStdString();
    EXPECT_FALSE(links->contains(u"failed"_qs)) << links->join(u' ').toStdString();
    ASSERT_TRUE(WaitUntil([&] { return view->Controller().Link() == u"ok" && Pictured(*view); }, Limit));

    window.close();
    ASSERT_TRUE(WaitUntil([&] { return !window.isVisible(); }, Limit));
}

TEST_F(ScreenViewLifecycleTest, AStartTheServerRefusesShowsItsTextWithTheRetryButtonAndNoCountdown)
{
    StartAgent(QStringLiteral("640x360"));
    services->server.State().ScreenRefusal = QStringLiteral("control_not_granted");
    auto* view = new ScreenViewerView(engine, Members());
    ScreenViewerWindow window(view);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(WaitUntil([&] { return view->Controller().IsFailed(); }, Limit))
        << view->Controller().StatusText().toStdString();
    EXPECT_EQ(view->Controller().StatusText(), ScreenTexts::ControlNotGranted());
    EXPECT_EQ(view->Controller().OverlayText(), ScreenTexts::ControlNotGranted());
    EXPECT_TRUE(view->Controller().OverlayVisible());
    EXPECT_TRUE(view->Controller().RetryVisible());
    EXPECT_FALSE(view->Controller().RetryTimerRunning());
    EXPECT_EQ(view->Controller().Link(), u"failed"_qs);

    // Consent given: the retry button connects.
    services->server.State().ScreenRefusal.clear();
    QQuickItem* retry = view->Layout()->findChild<QQuickItem*>(QStringLiteral("RetryButton"));
    ASSERT_TRUE(WaitUntil([&] { return retry->isVisible() && retry->width() > 0; }, Limit));
    QTest::mouseClick(&window, Qt::LeftButton, {},
                      retry->mapToScene(QPointF(retry->width() / 2, retry->height() / 2)).toPoint());
    ASSERT_TRUE(WaitUntil([&] { return view->Controller().Link() == u"ok" && Pictured(*view); }, Limit))
        << view->Controller().StatusText().toStdString();
    EXPECT_FALSE(retry->isVisible());

    window.close();
    ASSERT_TRUE(WaitUntil([&] { return !window.isVisible(); }, Limit));
}

TEST_F(ScreenViewLifecycleTest, AScreenBeyondThePictureLimitSaysItCannotBeShownInsteadOfWaiting)
{
    StartAgent(QStringLiteral("640x360"));
    auto* view = new ScreenViewerView(engine, Members());
    ScreenViewerWindow window(view);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(WaitUntil([&] { return view->Controller().Link() == u"ok" && Pictured(*view); }, Limit))
        << view->Controller().StatusText().toStdString();
    const auto layout = [&](const char* screens) {
        return agent->Send(ScreenLink(), QStringLiteral("screen-feedback"),
                           QByteArray(R"({"v":1,"t":"layout","screens":[)") + screens + "]}");
    };
    // One screen of two beyond the limit: a notice, the other still shows.
    ASSERT_TRUE(layout(
        R"({"i":0,"x":0,"y":0,"w":640,"h":360,"p":1},{"i":1,"x":640,"y":0,"w":16384,"h":16384,"p":0})"));
    const QString text = ScreenTexts::ScreenUnavailable(ScreenTexts::PictureTooLarge(16384, 16384));
    ASSERT_TRUE(WaitUntil([&] { return view->Controller().StatusText() == text; }, Limit))
        << view->Controller().StatusText().toStdString();
    EXPECT_FALSE(view->Controller().IsFailed());
    // Every screen beyond it: the failure, with the Retry button and no countdown.
    ASSERT_TRUE(layout(R"({"i":0,"x":0,"y":0,"w":16384,"h":16384,"p":1})"));
    ASSERT_TRUE(WaitUntil([&] { return view->Controller().IsFailed(); }, Limit))
        << view->Controller().StatusText().toStdString();
    EXPECT_EQ(view->Controller().StatusText(), text);
    EXPECT_EQ(view->Controller().Link(), u"failed"_qs);
    EXPECT_TRUE(view->Controller().RetryVisible());
    EXPECT_FALSE(view->Controller().RetryTimerRunning());

    window.close();
    ASSERT_TRUE(WaitUntil([&] { return !window.isVisible(); }, Limit));
}

TEST_F(ScreenViewLifecycleTest, AServerOutOfReachIsRetriedAfterTwoFiveFifteenThenThirtySeconds)
{
    StartAgent(QStringLiteral("640x360"));
    services->server.State().ScreenRefusal = QStringLiteral("unavailable");
    services->server.State().ScreenRefusalStatus = 503;
    ScreenViewerView view(engine, Members());
    Tarnivex::Core::FireAndForget(view.StartAsync());
    ASSERT_TRUE(WaitUntil([&] { return view.Controller().IsFailed(); }, Limit))
        << view.Controller().StatusText().toStdString();
    EXPECT_EQ(view.Controller().RetrySecondsLeft(), 2);
    EXPECT_EQ(view.Controller().StatusText(),
              ScreenTexts::RetryCountdown(ScreenTexts::ServerUnavailable(), 2));
    EXPECT_TRUE(view.Controller().RetryTimerRunning());
    // The countdown goes down each second.
    ASSERT_TRUE(WaitUntil([&] { return view.Controller().RetrySecondsLeft() == 1; }, Limit));
    EXPECT_EQ(view.Controller().StatusText(),
              ScreenTexts::RetryCountdown(ScreenTexts::ServerUnavailable(), 1));

    // The Retry button stops the countdown; each failure after it waits the next delay, 30 s from the fourth.
    int attempts = 1;
    for (const int seconds : {5, 15, 30, 30}) {
        ASSERT_TRUE(WaitUntil([&] { return view.Controller().IsFailed(); }, Limit));
        view.Controller().retry();
        EXPECT_FALSE(view.Controller().RetryTimerRunning());
        ++attempts;
        ASSERT_TRUE(WaitUntil(
            [&] { return view.Controller().IsFailed() && view.Controller().RetryAttempts() == attempts; },
            Limit))
            << view.Controller().StatusText().toStdString();
        EXPECT_EQ(view.Controller().RetrySecondsLeft(), seconds);
        EXPECT_TRUE(view.Controller().StatusText().startsWith(ScreenTexts::ServerUnavailable()));
    }
    // The server is back: the next attempt connects and the count starts again.
    services->server.State().ScreenRefusal.clear();
    view.Controller().retry();
    ASSERT_TRUE(WaitUntil([&] { return view.Controller().Link() == u"ok"; }, Limit))
        << view.Controller().StatusText().toStdString();
    EXPECT_EQ(view.Controller().RetryAttempts(), 0);
    Kestova::Testing::Await(view.StopAsync());
}

TEST_F(ScreenViewLifecycleTest, ClosingDuringTheStartShowsNothingAndEveryCallerAwaitsTheOneStop)
{
    StartAgent(QStringLiteral("640x360"));
    ScreenViewerView view(engine, Members());
    QSignalSpy closed(&view, &ScreenViewerView::closed);
    const auto statuses = Statuses(view);
    Tarnivex::Core::FireAndForget(view.StartAsync());
    ASSERT_EQ(view.Controller().StatusText(), ScreenTexts::Connecting());
    EXPECT_EQ(view.Controller().Link(), u"warning"_qs);

    bool first = false;
    bool second = false;
    Tarnivex::Core::FireAndForget([](ScreenViewerView& v, bool& done) -> QCoro::Task<void> {
        co_await v.StopAsync();
        done = true;
    }(view, first));
    Tarnivex::Core::FireAndForget([](ScreenViewerView& v, bool& done) -> QCoro::Task<void> {
        co_await v.StopAsync();
        done = true;
    }(view, second));
    ASSERT_TRUE(WaitUntil([&] { return first && second; }, Limit));
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(view.IsClosed());
    EXPECT_FALSE(view.Controller().IsFailed());
    EXPECT_EQ(statuses->size(), 1) << statuses->join(u'\n').toStdString();
    ASSERT_EQ(viewers.size(), 1u);
    EXPECT_TRUE(viewers.front().expired() || !view.Viewer());
    // A later stop returns at once, and the view never starts again.
    Kestova::Testing::Await(view.StopAsync());
    Kestova::Testing::Await(view.Controller().RestartAsync());
    EXPECT_EQ(viewers.size(), 1u);
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(ScreenViewLifecycleTest, CloseAllStopsEveryOpenViewAndReturnsAtItsLimit)
{
    StartAgent(QStringLiteral("640x360"));
    auto* hosted = new ScreenViewerView(engine, Members());
    ScreenViewerWindow window(hosted);
    ScreenViewerView alone(engine, Members());
    ScreenViewerView idle(engine, {});
    QSignalSpy hostedClosed(hosted, &ScreenViewerView::closed);
    QSignalSpy aloneClosed(&alone, &ScreenViewerView::closed);
    QSignalSpy idleClosed(&idle, &ScreenViewerView::closed);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Tarnivex::Core::FireAndForget(alone.StartAsync());
    // Without a factory the view never connects, and it stops all the same.
    Tarnivex::Core::FireAndForget(idle.StartAsync());
    EXPECT_TRUE(idle.Controller().StatusText().isEmpty());
    ASSERT_TRUE(WaitUntil(
        [&] { return hosted->Controller().Link() == u"ok" && alone.Controller().Link() == u"ok"; }, Limit));
    ASSERT_EQ(ScreenViewerView::OpenViewCount(), 3u);

    Kestova::Testing::Await(ScreenViewerView::CloseAllAsync(20s));
    EXPECT_EQ(ScreenViewerView::OpenViewCount(), 0u);
    EXPECT_EQ(hostedClosed.count(), 1);
    EXPECT_EQ(aloneClosed.count(), 1);
    EXPECT_EQ(idleClosed.count(), 1);
    ASSERT_TRUE(WaitUntil([&] { return !window.isVisible(); }, Limit));

    // A limit that passes before a view has stopped ends the wait quietly; the view stops on its own.
    ScreenViewerView late(engine, Members());
    QSignalSpy lateClosed(&late, &ScreenViewerView::closed);
    Tarnivex::Core::FireAndForget(late.StartAsync());
    ASSERT_TRUE(WaitUntil([&] { return late.Controller().Link() == u"ok"; }, Limit));
    Kestova::Testing::Await(ScreenViewerView::CloseAllAsync(0ms));
    EXPECT_TRUE(late.IsClosed());
    EXPECT_EQ(lateClosed.count(), 0);
    ASSERT_TRUE(WaitUntil([&] { return lateClosed.count() == 1; }, Limit));
    // Every caller of the one stop is resumed (each resumption is posted) before the view goes.
    Kestova::Testing::Await(late.StopAsync());
    QCoreApplication::processEvents();
}
