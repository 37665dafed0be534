// Closing the console and signing out with remote screens open, through the real main window signed in
// against the server double, the screens coming from the agent double: the views close (their sessions
// stopped), a device session's view ends that session on the server, and the console ends with its main
// window; a sign-out ends the session before the technician's tokens go.
#include "MainWindowWithAgent.h"
#include "WaitUntil.h"
#include "workspace/support/SupportPanelViewModel.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Tarnivex_AppPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_LocalizationPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_ThemesPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_SignInPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_HomePlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_Workspace_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_Workspace_DevicesPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_Workspace_SupportPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_Workspace_TeamPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_FilesPlugin)

namespace {

using Kestova::Testing::WaitUntil;
using Tarnivex::Views::ScreenViewerView;

class ConsoleClosingTest : public Kestova::Testing::App::MainWindowWithAgent {
protected:
    // Signs in, lists the sessions and opens each one's screen as the row's "View screen" does, until
    // every screen shows a live link.
    void OpenScreens(const std::vector<QUuid>& ids)
    {
        navigator->Start();
        ASSERT_TRUE(WaitUntil([&] { return Home() != nullptr && Windows() != nullptr; }, Limit));
        Tarnivex::Workspace::SupportPanelViewModel* panel = Home()->Support();
        ASSERT_TRUE(WaitUntil(
            [&] {
                return std::all_of(ids.begin(), ids.end(), [&](const QUuid& id) { return panel->Find(id); });
            },
            Limit));
        for (const QUuid& id : ids)
            panel->viewScreen(panel->Find(id));
        ASSERT_TRUE(WaitUntil(
            [&] {
                return std::all_of(ids.begin(), ids.end(), [&](const QUuid& id) {
                    const ScreenViewerView* view = Windows()->Screen(id);
                    return view && view->Controller().Link() == u"ok";
                });
            },
            Limit))
            << "the screens did not connect";
        EXPECT_EQ(ScreenViewerView::OpenViewCount(), ids.size());
    }
};

TEST_F(ConsoleClosingTest, ClosingTheMainWindowClosesEveryScreenEndsTheDeviceSessionsAndEndsTheConsole)
{
    const QUuid first = AddDeviceSession(), second = AddDeviceSession();
    OpenScreens({first, second});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Windows()->TabsWindow());
    EXPECT_EQ(Windows()->TabsWindow()->transientParent(), main)
        << "the tabs window belongs to the main window";

    main->close();
    EXPECT_TRUE(main->isVisible()) << "the first close waits for the screens";
    ASSERT_TRUE(WaitUntil([&] { return quits > 0; }, Limit)) << "the console did not end";
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(main->isVisible());
    // Within the limit every view has stopped by now; a machine too busy for it lets them finish on their
    // own, which these waits allow.
    EXPECT_TRUE(WaitUntil([] { return ScreenViewerView::OpenViewCount() == 0; }, Limit));
    EXPECT_EQ(Windows()->ScreenCount(), 0);
    for (const QUuid& id : {first, second})
        EXPECT_TRUE(WaitUntil([&] { return IndexOf(EndOf(id)) != -1 && !Listed(id); }, Limit))
            << "device session not ended";
    const auto calls = Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), EndOf(first)), 1) << "ended once";
}

TEST_F(ConsoleClosingTest, AServerThatNeverAnswersTheEndDoesNotKeepTheConsoleRunning)
{
    const QUuid id = AddDeviceSession();
    OpenScreens({id});
    ASSERT_FALSE(HasFatalFailure());
    Tarnivex::ServerDouble::DoubleResponse never =
        Tarnivex::ServerDouble::DoubleResponse::Problem(503, u"unavailable"_qs);
    never.Misbehaviour = Tarnivex::ServerDouble::Fault::Stall;
    server.Script({"DELETE", u"/api/app/v1/support-requests/"_qs + id.toString(QUuid::WithoutBraces), never});

    main->close();
    ASSERT_TRUE(WaitUntil([&] { return quits > 0; }, Limit)) << "the console did not end";
    EXPECT_FALSE(main->isVisible());
    // A view still waiting at the limit finishes its stop on its own.
    EXPECT_TRUE(WaitUntil([&] { return IndexOf(EndOf(id)) != -1; }, Limit));
    EXPECT_TRUE(WaitUntil([] { return ScreenViewerView::OpenViewCount() == 0; }, Limit));
}

TEST_F(ConsoleClosingTest, ASecondCloseWhileTheFirstWaitsClosesAtOnce)
{
    const QUuid id = AddDeviceSession();
    OpenScreens({id});
    ASSERT_FALSE(HasFatalFailure());

    main->close();
    EXPECT_TRUE(main->isVisible());
    main->close(); // the technician insists
    EXPECT_FALSE(main->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return quits > 0; }, Limit));
    EXPECT_EQ(quits, 1);
}

TEST_F(ConsoleClosingTest, SigningOutWithADeviceSessionsScreenOpenEndsTheSessionBeforeTheTokens)
{
    const QUuid id = AddDeviceSession();
    OpenScreens({id});
    ASSERT_FALSE(HasFatalFailure());

    Home()->SignOutCommand()->execute();
    ASSERT_TRUE(WaitUntil([&] { return IndexOf(u"POST /api/app/v1/auth/logout"_qs) != -1; }, Limit))
        << "no sign-out";
    const std::ptrdiff_t ended = IndexOf(EndOf(id));
    ASSERT_NE(ended, -1) << "the device session stayed open";
    EXPECT_LT(ended, IndexOf(u"POST /api/app/v1/auth/logout"_qs));
    EXPECT_FALSE(Listed(id));
    EXPECT_EQ(ScreenViewerView::OpenViewCount(), 0u);
    EXPECT_EQ(quits, 0) << "a sign-out keeps the console";
    // The sign-out ends on the sign-in page, and this test with it, not in the middle of the change of page.
    EXPECT_TRUE(WaitUntil([&] { return navigator->CurrentPage() && !Home(); }, Limit));
    Kestova::Testing::DrainEvents();
}

} // namespace
