// A support request's row and its actions menu under Xvfb: the real Sessions section over the real support
// panel, its REST and hub clients against the server double. Each group of the menu's actions reaches the
// double, the menu stays open where the next step needs it, and closing it disarms the end's confirmation.
#include "Click.h"
#include "ItemTree.h"
#include "SupportPanelFixture.h"
#include "SupportRequestRoutes.h"
#include "app/ViewTestFixture.h"

#include "views/home/HomeWindows.h"

#include "files/window/FileCommanderWindow.h"
#include "localization/SessionsTexts.h"
#include "transport/files/FileTransferEngine.h"
#include "transport/files/IFileChannel.h"
#include "workspace/chat/ChatSessionViewModel.h"
#include "workspace/chat/ChatWindow.h"
#include "workspace/devices/ObjectListModel.h"
#include "workspace/support/SupportRequestSearch.h"

#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <string_view>

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Tarnivex_HomePlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_LocalizationPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_ThemesPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_FilesPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_Workspace_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_Workspace_DevicesPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_Workspace_SupportPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_Workspace_TeamPlugin)

using namespace Kestova::Testing::Workspace;
using Kestova::Testing::WaitUntil;
using Tarnivex::Localization::SessionsTexts;
using Tarnivex::Workspace::SupportRequestItemViewModel;
using namespace std::chrono_literals;

namespace {

constexpr auto Limit = 30s;

// A file channel that takes nothing: enough for the chat to count its file link as up.
class ClosedChannel final : public Tarnivex::Transport::Files::IFileChannel {
public:
    bool TrySend(const QByteArray&) override { return false; }
    std::uint64_t BufferedAmount() const override { return 0; }
};

class SupportRequestRowTest : public SupportPanelTest {
protected:
    void SetUp() override
    {
        if (!Kestova::Testing::App::PrepareViewEngine(engine))
            GTEST_SKIP() << "no X display";

        AddOnlyColleagueOnline(services.server.State().Technicians);

        StartLive();
        windows.SetEngine(&engine);
        windows.SetPanel(panel.get());

        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import Tarnivex.Home
            import Tarnivex.Workspace.Support
            Window {
                required property SupportPanelViewModel panel
                width: 1200
                height: 800
                SessionsSection { objectName: "section"; anchors.fill: parent; support: panel }
            })",
                          QUrl(u"qrc:/rowtest/Window.qml"_qs));
        root.reset(component.createWithInitialProperties({{u"panel"_qs, QVariant::fromValue(panel.get())}}));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        window = qobject_cast<QQuickWindow*>(root.get());
        ASSERT_TRUE(window);
        window->show();
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    void TearDown() override
    {
        if (item)
            Tarnivex::Files::FileCommanderWindow::CloseFor(item->Id());
        windows.closeAll();
        root.reset();
        Kestova::Testing::DrainEvents();
    }

    // A request of Claire's whose customer is connected, under control when `control` is "granted".
    SupportRequestItemViewModel* Listed(const QString& control = u"granted"_qs)
    {
        const QJsonObject record = Connected(WaitingRequest(id, Now()), control);
        Store(record);
        services.server.State().RequestOwners.insert(id, services.Tech(0).Id);
        Tarnivex::ServerDouble::PushRequest(services.server, record);
        EXPECT_TRUE(WaitUntil([&] { return Item(id) != nullptr; }, Limit));
        item = Item(id);
        EXPECT_TRUE(WaitUntil([&] { return Row() != nullptr; }, Limit));
        return item;
    }

    Tarnivex::ServerDouble::Technician& Remi() { return services.server.State().Technicians.last(); }

    // An item by its name among the visual children (the rows of a repeater have no object parent).
    static QQuickItem* Visual(QQuickItem* from, const QString& name)
    {
        return Kestova::Testing::FindItem(from, name);
    }

    QQuickItem* Row() const
    {
        auto* section = root->findChild<QQuickItem*>(u"section"_qs);
        return section ? Visual(section, u"request0"_qs) : nullptr;
    }
    // The actions menu (a popup of the row's menu button) and what it holds.
    QObject* Menu() const { return Row()->findChild<QObject*>(u"actionsMenu"_qs); }
    bool MenuOpen() const { return Menu()->property("opened").toBool(); }
    QQuickItem* InMenu(const QString& name) const
    {
        if (auto* found = Menu()->findChild<QQuickItem*>(name))
            return found;
        // A repeater's entries are found among the visual children only.
        auto* content = Menu()->property("contentItem").value<QQuickItem*>();
        return content ? Visual(content, name) : nullptr;
    }

    bool Settled() const { return Kestova::Testing::Settled(window); }

    // Scrolls the flickable that holds the item (the menu's, when it is taller than the window) until the
    // item shows whole, as the technician would; true once its centre is in sight.
    static bool ScrollTo(QQuickItem* target)
    {
        for (QQuickItem* up = target->parentItem(); up; up = up->parentItem()) {
            if (!up->inherits("QQuickFlickable"))
                continue;
            auto* content = up->property("contentItem").value<QQuickItem*>();
            const qreal top = target->mapToItem(content, QPointF(0, 0)).y();
            const qreal seen = up->property("contentY").toReal();
            if (top < seen)
                up->setProperty("contentY", top);
            else if (top + target->height() > seen + up->height())
                up->setProperty("contentY", top + target->height() - up->height());
            const qreal centre = target->mapToItem(up, QPointF(0, target->height() / 2)).y();
            return centre >= 0 && centre <= up->height();
        }
        return true;
    }

    void Click(QQuickItem* target)
    {
        ASSERT_TRUE(target);
        // Its place must hold still between two looks: a popup that grows moves to stay in the window.
        QPointF last(-1, -1);
        ASSERT_TRUE(WaitUntil(
            [&] {
                const QPointF now = target->mapToScene(QPointF(0, 0));
                const bool still = now == last;
                last = now;
                return target->isVisible() && target->isEnabled() && target->width() > 0 && Settled() &&
                       ScrollTo(target) && still;
            },
            Limit))
            << target->objectName().toStdString() << " visible " << target->isVisible() << ", enabled "
            << target->isEnabled();
        // The pointer comes over the target first, as a hand's would: a tool tip left open by the last
        // place it rested (shown below its control) must not take the click.
        const QPoint centre =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseMove(window, centre);
        ASSERT_TRUE(WaitUntil([&] { return Settled() && !ToolTipShown(); }, Limit));
        Kestova::Testing::Click(target);
    }

    // Whether a tool tip of the window is open.
    bool ToolTipShown() const
    {
        const auto popups = root->findChildren<QObject*>();
        for (QObject* popup : popups)
            if (popup->inherits("QQuickToolTip") && popup->property("opened").toBool())
                return true;
        return false;
    }

    void OpenMenu()
    {
        Click(Visual(Row(), u"moreActions"_qs));
        ASSERT_TRUE(WaitUntil([&] { return MenuOpen(); }, Limit));
        // The colleagues' load that the opening started changes the menu's height, and so its place.
        ASSERT_TRUE(WaitUntil([&] { return !item || !item->IsLoadingColleagues(); }, Limit));
    }

    bool Shows(const QString& name) const
    {
        QQuickItem* found = InMenu(name);
        return found && found->isVisible();
    }

    QUuid id = QUuid::createUuid();
    SupportRequestItemViewModel* item = nullptr;
    QQmlEngine engine;
    Tarnivex::Home::HomeWindows windows;
    std::unique_ptr<QObject> root;
    QQuickWindow* window = nullptr;
};

TEST_F(SupportRequestRowTest, AControlledRequestsMenuLoadsTheColleaguesAndShowsItsBlocks)
{
    Listed();
    ASSERT_TRUE(item->ElevationState().CanRequestAdmin());
    OpenMenu();
    // Opening the menu loaded the colleagues: Rémi, the only other technician online.
    ASSERT_TRUE(WaitUntil([&] { return item->Colleagues()->Size() == 1 && Shows(u"colleague0"_qs); }, Limit));
    EXPECT_EQ(InMenu(u"colleague0"_qs)->findChild<QQuickItem*>(u"colleagueName"_qs)->property("text"),
              u"Rémi Favre"_qs);
    EXPECT_GE(services.server.CountRequests("GET", u"/api/app/v1/team"_qs), 1);
    for (const char* block : {"adminBlock", "permanentBlock", "colleagueBlock", "notesBlock"})
        EXPECT_TRUE(Shows(QString::fromLatin1(block))) << block;
    for (const char* block : {"upgradeBlock", "guestBlock", "hostGuestPanel", "pendingPanel"})
        EXPECT_FALSE(Shows(QString::fromLatin1(block))) << block;
    EXPECT_EQ(InMenu(u"endRequest"_qs)->property("text").toString(), SessionsTexts::End());
    // For the reader of the test's output: the row and its open menu.
    ASSERT_TRUE(WaitUntil([&] { return Settled(); }, Limit));
    const QString folder = qEnvironmentVariable(
        "KESTOVA_SCREENSHOT_DIR", QDir::temp().absoluteFilePath(u"kestova-home-screenshots"_qs));
    QDir().mkpath(folder);
    EXPECT_TRUE(window->grabWindow().save(folder + u"/request-menu.png"_qs));

    // Every opening loads the colleagues again.
    const int loads = services.server.CountRequests("GET", u"/api/app/v1/team"_qs);
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return !MenuOpen(); }, Limit));
    ASSERT_TRUE(WaitUntil([&] { return Settled(); }, Limit));
    EXPECT_TRUE(window->grabWindow().save(folder + u"/request-row.png"_qs));
    OpenMenu();
    EXPECT_TRUE(WaitUntil(
        [&] { return services.server.CountRequests("GET", u"/api/app/v1/team"_qs) == loads + 1; }, Limit))
        << loads << " then " << services.server.CountRequests("GET", u"/api/app/v1/team"_qs) << ", loading "
        << item->IsLoadingColleagues() << ", can transfer " << item->CanTransfer();
}

// Each consent button asks the server for its elevation and closes the menu; a requested elevation takes
// both offers away.
TEST_F(SupportRequestRowTest, EachConsentButtonAsksForItsElevationAndClosesTheMenu)
{
    const std::pair<const char*, const char*> cases[] = {{"adminWithConsent", "one_time"},
                                                         {"permanentWithConsent", "permanent"}};
    int sent = 0;
    for (const auto& [button, mode] : cases) {
        // A request of its own for each: the newest is the first row.
        id = QUuid::createUuid();
        Listed();
        ASSERT_TRUE(WaitUntil([&] { return Row()->property("item").value<QObject*>() == item; }, Limit));
        OpenMenu();
        Click(InMenu(QString::fromLatin1(button)));
        ASSERT_TRUE(
            WaitUntil([&] { return services.server.State().ElevationRequests.size() == sent + 1; }, Limit))
            << button << ": menu open " << MenuOpen() << ", error " << panel->ErrorMessage().toStdString();
        ++sent;
        EXPECT_EQ(services.server.State().ElevationRequests.back().first, id);
        EXPECT_EQ(services.server.State().ElevationRequests.back().second.value(u"mode").toString(),
                  QString::fromLatin1(mode));
        EXPECT_TRUE(WaitUntil([&] { return !MenuOpen(); }, Limit)) << button;
        EXPECT_TRUE(WaitUntil(
            [&] {
                return !item->ElevationState().CanRequestAdmin() &&
                       !item->ElevationState().CanRequestPermanent();
            },
            Limit));
    }
}

TEST_F(SupportRequestRowTest, AnInvitationStaysInTheOpenMenuAsAPendingProposalUntilItIsWithdrawn)
{
    Listed();
    OpenMenu();
    ASSERT_TRUE(WaitUntil([&] { return Shows(u"colleague0"_qs); }, Limit));
    Click(InMenu(u"colleague0"_qs)->findChild<QQuickItem*>(u"inviteColleague"_qs));
    ASSERT_TRUE(WaitUntil([&] { return services.server.State().TransferOffers.contains(id); }, Limit));
    const Tarnivex::ServerDouble::TransferOffer offer = services.server.State().TransferOffers.value(id);
    EXPECT_TRUE(offer.Invitation);
    EXPECT_EQ(offer.To, Remi().Id);
    // The menu stays open: the list and hint give way to the pending proposal.
    ASSERT_TRUE(WaitUntil([&] { return Shows(u"pendingPanel"_qs); }, Limit));
    EXPECT_TRUE(MenuOpen());
    EXPECT_FALSE(Shows(u"colleagueList"_qs));
    EXPECT_EQ(InMenu(u"pendingLabel"_qs)->property("text").toString(),
              SessionsTexts::InvitationPending(u"Rémi Favre"_qs));

    Click(InMenu(u"cancelTransfer"_qs));
    ASSERT_TRUE(WaitUntil([&] { return !services.server.State().TransferOffers.contains(id); }, Limit));
    EXPECT_TRUE(WaitUntil([&] { return !Shows(u"pendingPanel"_qs) && Shows(u"colleagueList"_qs); }, Limit));
    EXPECT_TRUE(MenuOpen());
}

TEST_F(SupportRequestRowTest, TheHostTakesTheGuestOutFromTheMenu)
{
    services.server.State().RequestGuests.insert(id, Remi().Id);
    QJsonObject record = Connected(WaitingRequest(id, Now()), u"granted"_qs);
    Store(record);
    services.server.State().RequestOwners.insert(id, services.Tech(0).Id);
    Tarnivex::ServerDouble::PushRequest(services.server, record);
    ASSERT_TRUE(WaitUntil([&] { return Item(id) != nullptr && Row() != nullptr; }, Limit));
    item = Item(id);
    ASSERT_TRUE(WaitUntil([&] { return item->Guests()->HasHostGuest(); }, Limit));
    EXPECT_TRUE(Visual(Row(), u"guestChip"_qs)->isVisible());
    OpenMenu();
    EXPECT_TRUE(Shows(u"hostGuestPanel"_qs));
    EXPECT_FALSE(Shows(u"colleagueList"_qs)) << "nobody else while a guest is in";
    Click(InMenu(u"removeGuest"_qs));
    ASSERT_TRUE(WaitUntil([&] { return !services.server.State().RequestGuests.contains(id); }, Limit));
    EXPECT_TRUE(WaitUntil(
        [&] {
            return InMenu(u"transferStatus"_qs)->property("text") ==
                   SessionsTexts::GuestRemoved(u"Rémi Favre"_qs);
        },
        Limit));
}

TEST_F(SupportRequestRowTest, TheNotesTypedInTheMenuAreSavedOnTheServer)
{
    Listed();
    OpenMenu();
    QQuickItem* box = InMenu(u"notesDraft"_qs);
    Click(box);
    ASSERT_TRUE(WaitUntil([&] { return box->hasActiveFocus(); }, Limit));
    for (const char key : std::string_view("printer reinstalled"))
        QTest::keyClick(window, key);
    ASSERT_TRUE(WaitUntil([&] { return item->NotesDraft() == u"printer reinstalled"_qs; }, Limit));
    Click(InMenu(u"saveNotes"_qs));
    ASSERT_TRUE(
        WaitUntil([&] { return services.server.State().Notes.value(id) == item->NotesDraft(); }, Limit));
    EXPECT_TRUE(WaitUntil([&] { return Shows(u"notesStatus"_qs); }, Limit));
    EXPECT_TRUE(MenuOpen());

    // What the box takes is bounded: a longer paste keeps its first 4000 characters.
    item->editNotesDraft(QString(5000, u'x'));
    EXPECT_EQ(item->NotesDraft().size(), SupportRequestItemViewModel::MaxNotesLength);
}

TEST_F(SupportRequestRowTest, WhileASearchShowsARowItsOpenMenuAndDraftStayAsOtherRequestsComeAndGo)
{
    Listed();
    panel->SetSearchText(u"poste"_qs);
    OpenMenu();
    const QPointer<QQuickItem> row = Row();
    item->editNotesDraft(u"printer reinstalled"_qs);

    // A code the search hides, then a newer request it shows above the open row, then the hidden code's end.
    const QUuid hidden = QUuid::createUuid(), shown = QUuid::createUuid();
    Tarnivex::ServerDouble::PushRequest(services.server, WaitingRequest(hidden, Now().addSecs(60)));
    Tarnivex::ServerDouble::PushRequest(services.server,
                                        Connected(WaitingRequest(shown, Now().addSecs(120))));
    ASSERT_TRUE(WaitUntil([&] { return panel->ShownRequests()->Size() == 2; }, Limit));
    auto* section = root->findChild<QQuickItem*>(u"section"_qs);
    EXPECT_EQ(Visual(section, u"request2"_qs), nullptr) << "the hidden code has no row";
    QJsonObject ended = WaitingRequest(hidden, Now());
    ended.insert(u"status"_qs, u"ended"_qs);
    Tarnivex::ServerDouble::PushRequest(services.server, ended);
    ASSERT_TRUE(WaitUntil([&] { return panel->RequestCount() == 2; }, Limit));

    ASSERT_TRUE(row) << "the open row was rebuilt";
    EXPECT_EQ(Visual(section, u"request1"_qs), row.data()) << "below the newer one";
    EXPECT_TRUE(row->findChild<QObject*>(u"actionsMenu"_qs)->property("opened").toBool());
    EXPECT_EQ(item->NotesDraft(), u"printer reinstalled"_qs);
}

TEST_F(SupportRequestRowTest, TheEndIsConfirmedInTheOpenMenuAndClosingTheMenuDisarmsIt)
{
    Listed();
    OpenMenu();
    QQuickItem* end = InMenu(u"endRequest"_qs);
    Click(end);
    ASSERT_TRUE(WaitUntil([&] { return item->CloseConfirmation()->IsArmed(); }, Limit));
    EXPECT_EQ(end->property("text").toString(), SessionsTexts::ConfirmEnd());
    EXPECT_TRUE(MenuOpen()) << "the second click must find the menu open";

    // Closing the menu, however it closes, disarms it.
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return !MenuOpen(); }, Limit));
    EXPECT_FALSE(item->CloseConfirmation()->IsArmed());
    OpenMenu();
    EXPECT_EQ(end->property("text").toString(), SessionsTexts::End());

    // Two clicks end it: the server forgets the request and the row goes.
    Click(end);
    ASSERT_TRUE(WaitUntil([&] { return item->CloseConfirmation()->IsArmed(); }, Limit));
    Click(end);
    ASSERT_TRUE(
        WaitUntil([&] { return services.server.CountRequests("DELETE", RequestPath(id)) == 1; }, Limit));
    item = nullptr;
    EXPECT_TRUE(WaitUntil([&] { return panel->Find(id) == nullptr && Row() == nullptr; }, Limit));
}

TEST_F(SupportRequestRowTest, AWaitingCodesMenuHoldsOnlyCancelWhichEndsItAtOnce)
{
    Store(WaitingRequest(id, Now()));
    Tarnivex::ServerDouble::PushRequest(services.server, WaitingRequest(id, Now()));
    ASSERT_TRUE(WaitUntil([&] { return Item(id) != nullptr && Row() != nullptr; }, Limit));
    EXPECT_FALSE(Visual(Row(), u"openChat"_qs)->isVisible());
    EXPECT_FALSE(Visual(Row(), u"openFiles"_qs)->isVisible());
    EXPECT_EQ(Visual(Row(), u"chatSlot"_qs)->width(), 34) << "the slot keeps its place";
    OpenMenu();
    for (const char* block :
         {"adminBlock", "permanentBlock", "upgradeBlock", "guestBlock", "colleagueBlock", "notesBlock"})
        EXPECT_FALSE(Shows(QString::fromLatin1(block))) << block;
    QQuickItem* end = InMenu(u"endRequest"_qs);
    EXPECT_EQ(end->property("text").toString(), SessionsTexts::CancelCode());
    Click(end);
    ASSERT_TRUE(
        WaitUntil([&] { return services.server.CountRequests("DELETE", RequestPath(id)) == 1; }, Limit));
    EXPECT_TRUE(WaitUntil([&] { return panel->Find(id) == nullptr; }, Limit));
}

TEST_F(SupportRequestRowTest, TakingControlAsksTheCustomerAndTheSlotThenWaitsForTheConsent)
{
    Listed(QString());
    EXPECT_FALSE(Visual(Row(), u"viewScreen"_qs)->isVisible());
    Click(Visual(Row(), u"requestControl"_qs));
    ASSERT_TRUE(WaitUntil(
        [&] { return services.server.CountRequests("POST", RequestPath(id) + u"/control-request"_qs) == 1; },
        Limit));
    QQuickItem* consent = Visual(Row(), u"consentRequested"_qs);
    ASSERT_TRUE(WaitUntil([&] { return consent->isVisible(); }, Limit)) << "the server's answer came back";
    EXPECT_FALSE(consent->isEnabled()) << "a state, not an action";
    EXPECT_FALSE(Visual(Row(), u"requestControl"_qs)->isVisible());
    EXPECT_EQ(Visual(Row(), u"screenSlot"_qs)->width(), Visual(Row(), u"screenSlot"_qs)->implicitWidth());
}

// The page opens the credentials window from the support module's resources, over its own window, with the
// request's computer as its target.
TEST_F(SupportRequestRowTest, TheCredentialsWindowOpensOverThePageForTheRequest)
{
    Listed();
    const QList<QWindow*> before = QGuiApplication::topLevelWindows();
    windows.openAdminCredentials(panel.get(), item, false, window);
    QPointer<QQuickWindow> credentials;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (QWindow* shown : QGuiApplication::topLevelWindows()) {
                auto* quick = qobject_cast<QQuickWindow*>(shown);
                if (quick && !before.contains(shown) && quick->isVisible())
                    credentials = quick;
            }
            return !credentials.isNull();
        },
        Limit));
    EXPECT_EQ(credentials->transientParent(), window);
    QQuickItem* target = Visual(credentials->contentItem(), u"Target"_qs);
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->property("text").toString().contains(item->MachineName()));
    credentials->close();
    EXPECT_TRUE(WaitUntil([&] { return credentials.isNull(); }, Limit)) << "the window goes with its model";
}

TEST_F(SupportRequestRowTest, TheChatButtonOpensTheRequestsOneChatWindow)
{
    Listed();
    Click(Visual(Row(), u"openChat"_qs));
    ASSERT_TRUE(WaitUntil([&] { return windows.ChatCount() == 1; }, Limit));
    Tarnivex::Workspace::ChatWindow* chat = windows.Chat(id);
    ASSERT_TRUE(chat);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chat->Window()));
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    Click(Visual(Row(), u"openChat"_qs));
    EXPECT_TRUE(WaitUntil([&] { return chat->Window()->isActive(); }, Limit)) << "brought forward";
    EXPECT_EQ(windows.ChatCount(), 1);
    EXPECT_EQ(windows.Chat(id), chat);
}

// A technician who joined a colleague's session as a guest: the menu tells who invited them and offers only
// to leave, in two steps.
TEST_F(SupportRequestRowTest, AGuestsMenuTellsWhoInvitedThemAndLeavesInTwoSteps)
{
    services.server.State().RequestOwners.insert(id, Remi().Id);
    services.server.State().RequestGuests.insert(id, services.Tech(0).Id);
    const QJsonObject record = Connected(WaitingRequest(id, Now()), u"granted"_qs);
    Store(record);
    Tarnivex::ServerDouble::PushRequest(services.server, record);
    ASSERT_TRUE(WaitUntil([&] { return Item(id) != nullptr && Row() != nullptr; }, Limit));
    item = Item(id);
    ASSERT_TRUE(WaitUntil([&] { return item->IsGuest(); }, Limit));
    EXPECT_TRUE(Visual(Row(), u"invitedByChip"_qs)->isVisible());
    EXPECT_FALSE(Visual(Row(), u"requestControl"_qs)->isVisible());
    OpenMenu();
    EXPECT_TRUE(Shows(u"guestBlock"_qs));
    for (const char* block : {"adminBlock", "permanentBlock", "upgradeBlock", "colleagueBlock", "notesBlock"})
        EXPECT_FALSE(Shows(QString::fromLatin1(block))) << block;
    QQuickItem* end = InMenu(u"endRequest"_qs);
    EXPECT_EQ(end->property("text").toString(), SessionsTexts::LeaveSession());
    Click(end);
    ASSERT_TRUE(WaitUntil([&] { return item->CloseConfirmation()->IsArmed(); }, Limit));
    EXPECT_EQ(end->property("text").toString(), SessionsTexts::ConfirmLeave());
    Click(end);
    ASSERT_TRUE(WaitUntil([&] { return !services.server.State().RequestGuests.contains(id); }, Limit));
    item = nullptr;
    EXPECT_TRUE(WaitUntil([&] { return panel->Find(id) == nullptr; }, Limit));
}

// With no request the card shows its empty state instead of the footer; its "New code" button asks the
// server for a code, whose row brings the footer back.
TEST_F(SupportRequestRowTest, TheFooterGivesWayToTheEmptyStateWhileThereIsNoRequest)
{
    auto* section = root->findChild<QQuickItem*>(u"section"_qs);
    ASSERT_TRUE(panel->IsEmpty()) << "the double lists no request";
    QQuickItem* empty = Visual(section, u"emptyState"_qs);
    QQuickItem* footer = Visual(section, u"sessionsFooter"_qs);
    ASSERT_TRUE(WaitUntil([&] { return Settled() && empty->isVisible(); }, Limit));
    EXPECT_FALSE(footer->isVisible());
    // The hint and the footer set the address in semi-bold inside their sentence.
    const QString address =
        u"<span style=\"font-weight:600\">"_qs + panel->SupportPageAddress() + u"</span>"_qs;
    EXPECT_TRUE(Visual(section, u"emptyHint"_qs)->property("text").toString().contains(address));
    EXPECT_TRUE(footer->property("text").toString().contains(address));
    // It stands in the middle of the card, however narrow its hint.
    auto* card = Visual(section, u"requestsCard"_qs);
    QQuickItem* button = Visual(section, u"emptyCreateCode"_qs);
    const auto middle = [](QQuickItem* of) { return of->mapToScene({of->width() / 2, 0}).x(); };
    EXPECT_NEAR(middle(button), middle(card), 2);
    EXPECT_NEAR(middle(empty), middle(card), 2);
    const auto created = [&] {
        for (const auto& r : services.server.Requests()) {
            if (r.Method == "POST" && r.Path == RequestsPath())
                return true;
        }
        return false;
    };
    EXPECT_FALSE(created());
    Click(Visual(section, u"emptyCreateCode"_qs));
    ASSERT_TRUE(WaitUntil(created, Limit));
    ASSERT_TRUE(WaitUntil([&] { return Row() != nullptr; }, Limit));
    EXPECT_TRUE(WaitUntil([&] { return !empty->isVisible() && footer->isVisible(); }, Limit));
}

// The location line: the country's flag beside its name, or a warning sign where the location is hidden
// behind a VPN, proxy or hosting provider.
TEST_F(SupportRequestRowTest, TheLocationLineShowsTheCountrysFlagOrTheWarningWhenItIsHidden)
{
    for (const bool hidden : {false, true}) {
        id = QUuid::createUuid();
        QJsonObject record = Connected(WaitingRequest(id, Now()), u"granted"_qs);
        QJsonObject agent = record.value(u"agent").toObject();
        agent.insert(u"country"_qs, u"CH"_qs);
        agent.insert(u"anonymized"_qs, hidden);
        record.insert(u"agent"_qs, agent);
        Store(record);
        Tarnivex::ServerDouble::PushRequest(services.server, record);
        ASSERT_TRUE(WaitUntil([&] { return Item(id) != nullptr; }, Limit));
        item = Item(id);
        ASSERT_TRUE(
            WaitUntil([&] { return Row() && Row()->property("item").value<QObject*>() == item; }, Limit));
        ASSERT_TRUE(WaitUntil([&] { return Settled(); }, Limit));
        EXPECT_TRUE(Visual(Row(), u"locationLine"_qs)->isVisible()) << hidden;
        EXPECT_EQ(Visual(Row(), u"locationLabel"_qs)->property("text").toString(),
                  item->Agent().LocationLabel());
        QQuickItem* flag = Visual(Row(), u"countryFlag"_qs);
        EXPECT_EQ(flag->isVisible(), !hidden);
        if (!hidden) {
            // 1 is the picture's Ready state: the engine has the flags.
            EXPECT_TRUE(WaitUntil([&] { return flag->property("status").toInt() == 1; }, Limit))
                << flag->property("status").toInt();
            EXPECT_EQ(flag->width(), 20);
        }
    }
}

TEST_F(SupportRequestRowTest, TheFilesButtonWaitsForTheFileLinkThenOpensTheRequestsFileCommander)
{
    Listed();
    QQuickItem* files = Visual(Row(), u"openFiles"_qs);
    ASSERT_TRUE(WaitUntil([&] { return files->isVisible(); }, Limit));
    EXPECT_FALSE(files->isEnabled()) << "no file link yet";
    auto engineOfLink =
        Tarnivex::Transport::Files::FileTransferEngine::Create(std::make_shared<ClosedChannel>());
    item->ChatSession()->Attach(engineOfLink);
    Click(files);
    EXPECT_TRUE(WaitUntil([&] { return Tarnivex::Files::FileCommanderWindow::Find(id) != nullptr; }, Limit));
    Tarnivex::Files::FileCommanderWindow::CloseFor(id);
    item->ChatSession()->Detach(engineOfLink);
}

} // namespace

// A colleague's offer: the icon, the texts beside it, and the two buttons stacked over the time left, as
// wide as each other and at least 130.
TEST_F(SupportRequestRowTest, AnOffersButtonsStandStackedOverTheTimeLeft)
{
    panel->ReceiveTransfer(
        Tarnivex::Contracts::SupportTransferOfferDto(
            id, u"Léa Roux"_qs,
            Tarnivex::Contracts::SupportAgentDto(
                u"POSTE-42"_qs, u"marie"_qs, u"Windows 11"_qs, u"3.1.0"_qs, u"203.0.113.7"_qs, true,
                Tarnivex::Contracts::DateTimeOffset::FromQDateTime(Now()), u"windows"_qs, QString(), false),
            false, 60),
        false);
    auto* section = root->findChild<QQuickItem*>(u"section"_qs);
    QQuickItem* banner = nullptr;
    ASSERT_TRUE(
        WaitUntil([&] { return (banner = Visual(section, u"offer0"_qs)) != nullptr && Settled(); }, Limit));
    QQuickItem* accept = Visual(banner, u"acceptOffer"_qs);
    QQuickItem* decline = Visual(banner, u"declineOffer"_qs);
    QQuickItem* remaining = Visual(banner, u"offerRemaining"_qs);
    ASSERT_TRUE(accept && decline && remaining);
    EXPECT_GE(accept->width(), 130);
    EXPECT_EQ(decline->width(), accept->width());
    const auto top = [](QQuickItem* item) { return item->mapToScene(QPointF(0, 0)).y(); };
    EXPECT_GT(top(decline), top(accept) + accept->height() - 1) << "stacked";
    EXPECT_GT(top(remaining), top(decline) + decline->height() - 1);
    EXPECT_EQ(accept->property("classes").toString(), u"accent small"_qs);
    EXPECT_EQ(Visual(banner, u"offerDetail"_qs)->property("text").toString(), u"POSTE-42 · marie"_qs);
    EXPECT_EQ(Visual(banner, u"offerDetail"_qs)->property("classes").toString(), u"mono small"_qs);
    const QString folder = qEnvironmentVariable(
        "KESTOVA_SCREENSHOT_DIR", QDir::temp().absoluteFilePath(u"kestova-home-screenshots"_qs));
    QDir().mkpath(folder);
    EXPECT_TRUE(window->grabWindow().save(folder + u"/offer.png"_qs));
}
