// A screen view's window and full screen under a window manager (openbox, started for these tests on the
// test services' display and ended with them): the view's full-screen button puts the window in the
// full-screen state and the view in its full-screen presentation (toolbar hidden, floating bar shown), the
// bar's exit button and a maximize leave it.
#include "ScreenViewFixture.h"

#include "ChildProcess.h"
#include "Click.h"
#include "WaitUntil.h"

#include "views/screen/ScreenViewerView.h"
#include "views/screen/ScreenViewerWindow.h"

#include <QTest>

using Kestova::Testing::Click;
using Kestova::Testing::WaitUntil;
using Tarnivex::Views::ScreenViewerView;
using Tarnivex::Views::ScreenViewerWindow;
using namespace std::chrono_literals;

namespace {

constexpr auto Limit = 60s;

class ScreenViewWindowStateTest : public Kestova::Testing::Views::ScreenViewFixture {
protected:
    void SetUp() override
    {
        ScreenViewFixture::SetUp();
        if (IsSkipped())
            return;
        services.emplace(std::chrono::seconds(30));
        services->SignIn();
        windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        ASSERT_TRUE(windowManager.waitForStarted(30'000)) << "openbox did not start";
        // The window manager is up once it has named itself on the root window.
        ASSERT_TRUE(WaitUntil(
            [] {
                Kestova::Testing::TestProcess xprop;
                xprop.start(QStringLiteral("xprop"),
                            {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
                return xprop.waitForFinished(10'000) && xprop.readAll().contains("window id");
            },
            Limit));
    }
    void TearDown() override
    {
        windowManager.kill();
        windowManager.waitForFinished(10'000);
    }
    static QQuickItem* Named(const ScreenViewerView& view, const char* name)
    {
        return view.Layout()->findChild<QQuickItem*>(QString::fromLatin1(name));
    }

    Kestova::Testing::TestProcess windowManager;
};

} // namespace

TEST_F(ScreenViewWindowStateTest, TheFullScreenButtonAndTheWindowStateDriveTheViewsPresentation)
{
    auto* view = new ScreenViewerView(engine, Members(u"Poste plein écran"_qs));
    ScreenViewerWindow window(view);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.title(), u"Poste plein écran"_qs);
    EXPECT_EQ(window.minimumSize(), QSize(640, 400));
    QQuickItem* toolbar = Named(*view, "Toolbar");
    QQuickItem* bar = Named(*view, "FloatingBar");
    EXPECT_TRUE(toolbar->isVisible());
    EXPECT_FALSE(bar->isVisible());

    Click(Named(*view, "FullScreenButton"));
    ASSERT_TRUE(WaitUntil(
        [&] { return window.windowStates().testFlag(Qt::WindowFullScreen) && view->FullScreen(); }, Limit));
    EXPECT_FALSE(toolbar->isVisible());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(Named(*view, "FloatingTitle")->property("text").toString(), u"Poste plein écran"_qs);

    // The pointer at the top edge keeps the bar shown for the click.
    QTest::mouseMove(&window, QPoint(window.width() / 3, 1));
    Click(Named(*view, "ExitFullScreenButton"));
    ASSERT_TRUE(WaitUntil(
        [&] { return !window.windowStates().testFlag(Qt::WindowFullScreen) && !view->FullScreen(); }, Limit));
    EXPECT_TRUE(toolbar->isVisible());
    EXPECT_FALSE(bar->isVisible());

    // Full screen again, then maximized: the view leaves its full-screen presentation.
    Click(Named(*view, "FullScreenButton"));
    ASSERT_TRUE(WaitUntil([&] { return view->FullScreen(); }, Limit));
    window.showMaximized();
    ASSERT_TRUE(WaitUntil(
        [&] { return window.windowStates().testFlag(Qt::WindowMaximized) && !view->FullScreen(); }, Limit));
    EXPECT_TRUE(toolbar->isVisible());

    window.close();
    ASSERT_TRUE(WaitUntil([&] { return !window.isVisible(); }, Limit));
}

TEST_F(ScreenViewWindowStateTest, TheFloatingBarHidesAfterItsTimeAndComesBackAtTheTopEdge)
{
    auto* view = new ScreenViewerView(engine, Members());
    ScreenViewerWindow window(view);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QQuickItem* bar = Named(*view, "FloatingBar");
    QQuickItem* video = Named(*view, "VideoHost");
    QTest::mouseMove(&window, QPoint(window.width() / 2, window.height() - 40));
    view->enterFullScreen();
    ASSERT_TRUE(WaitUntil([&] { return view->FullScreen() && bar->isVisible(); }, Limit));
    // Entering twice changes nothing.
    view->enterFullScreen();
    EXPECT_TRUE(view->FullScreen());

    // Left alone, it goes after 2.5 s.
    ASSERT_TRUE(WaitUntil([&] { return !bar->isVisible(); }, Limit));

    // At most 4 px from the top of the video area it comes back, and it stays while the pointer rests on it.
    const QPoint top = video->mapToScene(QPointF(video->width() / 2, 2)).toPoint();
    QTest::mouseMove(&window, top);
    ASSERT_TRUE(WaitUntil([&] { return bar->isVisible(); }, Limit));
    QTest::mouseMove(&window, bar->mapToScene(QPointF(8, bar->height() / 2)).toPoint());
    ASSERT_TRUE(WaitUntil([&] { return !view->FloatingBarTimerRunning(); }, Limit));
    EXPECT_TRUE(bar->isVisible());

    // Well below it, its time starts again and it goes.
    QTest::mouseMove(&window, video->mapToScene(QPointF(video->width() / 2, bar->height() + 200)).toPoint());
    ASSERT_TRUE(WaitUntil([&] { return !bar->isVisible(); }, Limit));

    view->leaveFullScreen();
    ASSERT_TRUE(WaitUntil([&] { return !view->FullScreen(); }, Limit));
    // Leaving when not full screen does nothing.
    view->leaveFullScreen();
    EXPECT_FALSE(view->FullScreen());
    EXPECT_TRUE(Named(*view, "Toolbar")->isVisible());
    window.close();
    ASSERT_TRUE(WaitUntil([&] { return !window.isVisible(); }, Limit));
}
