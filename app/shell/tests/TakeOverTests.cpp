// Two technicians' consoles in one process on one server double, each with its real main window, the
// customer's computer the agent double: a request passed on while its screen, chat panel, microphone,
// camera, clipboard and annotations are in use (the colleague's view annotates too), and a request that its
// holder ends while the invited colleague views it (after which the customer's computer holds none of its
// links and nothing of it is tried again).
#include "MainWindowWithAgent.h"

#include "AwaitTask.h"
#include "ItemTree.h"
#include "SupportRecords.h"
#include "SupportRequestRoutes.h"
#include "WaitUntil.h"
#include "views/screen/ScreenAnnotations.h"
#include "views/screen/ScreenChat.h"
#include "workspace/devices/ObjectListModel.h"
#include "workspace/support/IncomingTransferViewModel.h"
#include "workspace/support/SupportPanelViewModel.h"
#include "workspace/support/SupportRequestItemViewModel.h"
#include "workspace/support/TransferColleagueViewModel.h"

#include <QClipboard>

namespace {

using Kestova::Testing::Await;
using Kestova::Testing::Click;
using Kestova::Testing::FindItem;
using Kestova::Testing::Settled;
using Kestova::Testing::WaitUntil;
using Kestova::Testing::App::ColleagueConsole;
using Tarnivex::Views::ScreenViewerView;
using Tarnivex::Workspace::IncomingTransferViewModel;
using Tarnivex::Workspace::SupportPanelViewModel;
using Tarnivex::Workspace::TransferColleagueViewModel;

class TakeOverTest : public Kestova::Testing::App::MainWindowWithAgent {
protected:
    void SetUp() override
    {
        // The customer's computer offers annotations: every view of the request, however opened, has them.
        agentArguments << u"--offers"_qs << u"annot"_qs;
        MainWindowWithAgent::SetUp();
        if (HasFatalFailure())
            return;
        // Claire's request, her customer under control; only her console sees it.
        QJsonObject record =
            Kestova::Testing::Workspace::Connected(Kestova::Testing::Workspace::WaitingRequest(
                                                       request, QDateTime::currentDateTimeUtc().addSecs(-30)),
                                                   u"granted"_qs);
        server.State().SupportRequests.append(record);
        server.State().RequestOwners.insert(request, server.State().Technicians.front().Id);
        navigator->Start();
        ASSERT_TRUE(
            WaitUntil([&] { return Home() && Windows() && Home()->Support()->Find(request); }, Limit));
        hugo.emplace(server, server.State().Technicians[1]);
        ASSERT_TRUE(hugo->main);
        ASSERT_TRUE(WaitUntil([&] { return hugo->Home() && hugo->Windows(); }, Limit));
        ASSERT_TRUE(WaitUntil([&] { return server.Hub().ConnectedCount() == 2; }, Limit));
    }

    void TearDown() override
    {
        hugo.reset();
        MainWindowWithAgent::TearDown();
    }

    static SupportPanelViewModel& Panel(Tarnivex::App::HomeViewModel* home) { return *home->Support(); }

    // Claire's screen of the request, connected and shown.
    ScreenViewerView* ClairesScreen()
    {
        Panel(Home()).viewScreen(Panel(Home()).Find(request));
        ScreenViewerView* view = nullptr;
        EXPECT_TRUE(WaitUntil(
            [&] {
                return (view = Windows()->Screen(request)) != nullptr && view->Controller().Link() == u"ok";
            },
            Limit));
        return view;
    }

    // Claire offers the request to Hugo (a hand-over, or an invitation), and Hugo accepts.
    void OfferToHugoWhoAccepts(bool invitation)
    {
        Tarnivex::Workspace::SupportRequestItemViewModel* item = Panel(Home()).Find(request);
        ASSERT_TRUE(item);
        ASSERT_EQ(Await(Panel(Home()).LoadColleaguesAsync(item)), std::nullopt);
        TransferColleagueViewModel* colleague = nullptr;
        for (int i = 0; i < item->Colleagues()->Size(); ++i)
            if (auto* c = item->Colleagues()->As<TransferColleagueViewModel>(i);
                c->Name() == server.State().Technicians[1].DisplayName)
                colleague = c;
        ASSERT_TRUE(colleague) << "Hugo is not among the colleagues";
        (void)Await(invitation ? Panel(Home()).InviteColleagueAsync(colleague)
                               : Panel(Home()).OfferTransferAsync(colleague));
        SupportPanelViewModel& theirs = Panel(hugo->Home());
        ASSERT_TRUE(WaitUntil([&] { return theirs.IncomingTransfers()->Size() == 1; }, Limit));
        theirs.acceptTransfer(theirs.IncomingTransfers()->As<IncomingTransferViewModel>(0));
        ASSERT_TRUE(WaitUntil([&] { return theirs.Find(request) != nullptr; }, Limit));
    }

    // The toolbar's toggle starts annotating and shows the annotation bar bound to the view's board.
    void StartAnnotating(ScreenViewerView& view)
    {
        auto* host = qobject_cast<QQuickWindow*>(view.HostWindow());
        ASSERT_TRUE(host && QTest::qWaitForWindowExposed(host));
        Click(OnToolbar(view, "AnnotateToggle"));
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(WaitUntil([&] { return view.Annotating(); }, Limit)) << "the toggle did not annotate";
        auto* bar = FindItem(view.Layout(), u"AnnotationBar"_qs);
        ASSERT_TRUE(bar);
        EXPECT_TRUE(WaitUntil([&] { return bar->isVisible(); }, Limit)) << "no annotation bar";
        EXPECT_EQ(bar->property("annotations").value<QObject*>(), static_cast<QObject*>(view.Annotations()));
    }

    // The server double's requests to open or ready a link of the request (ICE servers, screen, file link).
    qsizetype AskedForTheRequest() const
    {
        const QString id = request.toString(QUuid::WithoutBraces);
        qsizetype count = 0;
        for (const auto& r : server.Requests())
            if (r.Path.contains(id) && (r.Path.endsWith(u"/ice-servers") || r.Path.endsWith(u"/file-link") ||
                                        (r.Method == "POST" && r.Path.endsWith(u"/screen"))))
                ++count;
        return count;
    }

    const QUuid request = QUuid::createUuid();
    std::optional<ColleagueConsole> hugo;
};

TEST_F(TakeOverTest, PassingARequestWhoseScreenChatMicrophoneCameraAndClipboardWereUsedClosesItsViewCleanly)
{
    ScreenViewerView* view = ClairesScreen();
    ASSERT_TRUE(view);
    auto* host = qobject_cast<QQuickWindow*>(view->HostWindow());
    ASSERT_TRUE(host && QTest::qWaitForWindowExposed(host));
    Click(OnToolbar(*view, "ChatToggle"));
    Click(OnToolbar(*view, "MicrophoneButton"));
    ASSERT_TRUE(view->Chat());
    EXPECT_TRUE(WaitUntil([&] { return view->Chat()->IsMicrophoneOn(); }, Limit)) << "the microphone is off";
    Click(OnToolbar(*view, "CameraButton"));
    QGuiApplication::clipboard()->setText(u"Numéro de série 4711"_qs);
    StartAnnotating(*view);
    host->requestActivate();
    ASSERT_FALSE(HasFatalFailure());
    // What the view started settles before the hand-over.
    ASSERT_TRUE(WaitUntil([&] { return Settled(host); }, Limit));

    OfferToHugoWhoAccepts(false);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(WaitUntil([&] { return Windows()->Screen(request) == nullptr; }, Limit))
        << "Claire's view stayed";
    EXPECT_TRUE(WaitUntil([&] { return Panel(Home()).Find(request) == nullptr; }, Limit));
    ScreenViewerView* theirs = nullptr;
    EXPECT_TRUE(WaitUntil(
        [&] {
            return (theirs = hugo->Windows()->Screen(request)) != nullptr &&
                   theirs->Controller().Link() == u"ok";
        },
        Limit))
        << "Hugo's screen did not connect";
    // The view opened by the hand-over annotates as the one opened by "View screen" does.
    ASSERT_TRUE(theirs);
    StartAnnotating(*theirs);
    Kestova::Testing::DrainEvents();
}

TEST_F(TakeOverTest, EndingARequestThatTheInvitedColleagueViewsClosesTheColleaguesViewCleanly)
{
    ScreenViewerView* view = ClairesScreen();
    ASSERT_TRUE(view);
    OfferToHugoWhoAccepts(true);
    ASSERT_FALSE(HasFatalFailure());
    SupportPanelViewModel& theirs = Panel(hugo->Home());
    theirs.viewScreen(theirs.Find(request));
    ScreenViewerView* guestView = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            return (guestView = hugo->Windows()->Screen(request)) != nullptr &&
                   guestView->Controller().Link() == u"ok";
        },
        Limit))
        << "Hugo's screen did not connect";
    StartAnnotating(*guestView);
    // The customer's computer holds both screens (and whatever file link the views opened).
    const auto links = [&] {
        return agent->Http("GET", "/script/received").second.value(u"sessions").toArray();
    };
    ASSERT_GE(links().size(), 2);

    // Claire ends the request from her row (the end asks for a second click).
    Tarnivex::Workspace::SupportRequestItemViewModel* item = Panel(Home()).Find(request);
    Panel(Home()).cancel(item);
    if (Panel(Home()).Find(request))
        Panel(Home()).cancel(item);
    ASSERT_TRUE(WaitUntil([&] { return Panel(Home()).Find(request) == nullptr; }, Limit));
    EXPECT_TRUE(WaitUntil([&] { return hugo->Windows()->Screen(request) == nullptr; }, Limit))
        << "Hugo's view stayed";
    EXPECT_TRUE(WaitUntil([&] { return theirs.Find(request) == nullptr; }, Limit));
    // Both views stopped, though the server no longer knew the request when they said so.
    EXPECT_TRUE(WaitUntil([] { return ScreenViewerView::OpenViewCount() == 0; }, Limit));
    // The end reached the customer's computer too: none of the request's links is left open there.
    EXPECT_TRUE(WaitUntil([&] { return links().isEmpty(); }, Limit))
        << "the customer's computer still holds " << QJsonDocument(links()).toJson().constData();

    // Nothing of the ended request is tried again, in either console (a retry would come 2, 5 and 15 s after
    // a failure), and both live on past that.
    const qsizetype asked = AskedForTheRequest();
    EXPECT_FALSE(WaitUntil([&] { return AskedForTheRequest() > asked; }, std::chrono::seconds(25)))
        << "a link of the ended request was tried again";
    EXPECT_EQ(ScreenViewerView::OpenViewCount(), 0);
}

} // namespace
