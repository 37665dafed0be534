// The tabs window of screen views on the display: views added before it opens start once it has opened, a
// header's click selects its view, closing the selected middle tab selects the one in its place, the user's
// close of several tabs asks first, and the window closes once its last view has stopped. The sessions here
// find no remote computer (the server double has no agent): each view fails its start and shows why.
#include "ScreenViewFixture.h"

#include "Click.h"
#include "SignalWait.h"
#include "WaitUntil.h"

#include "views/screen/HandOverMenu.h"
#include "views/screen/ScreenTab.h"
#include "views/screen/ScreenTabsWindow.h"
#include "views/screen/ScreenViewerView.h"
#include "views/screen/ScreenViewerWindow.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using Kestova::Testing::Click;
using Kestova::Testing::WaitUntil;
using Tarnivex::Views::ScreenTab;
using Tarnivex::Views::ScreenTabsWindow;
using Tarnivex::Views::ScreenViewerView;
using namespace std::chrono_literals;

namespace {

constexpr auto Limit = 60s;

class ScreenTabsWindowTest : public Kestova::Testing::Views::ScreenViewFixture {
protected:
    void SetUp() override
    {
        ScreenViewFixture::SetUp();
        if (IsSkipped())
            return;
        services.emplace(std::chrono::seconds(30));
        services->SignIn();
    }
    ScreenViewerView* NewView(const QString& title, const QString& machine = {})
    {
        auto* view = new ScreenViewerView(engine, Members(title));
        view->SetMachineName(machine);
        return view;
    }
    static ScreenTab* Header(const ScreenTabsWindow& window, int index)
    {
        return qobject_cast<ScreenTab*>(window.Headers().value(index).value<QObject*>());
    }
    // The header items of the strip, in tab order.
    static std::vector<QQuickItem*> HeaderItems(const ScreenTabsWindow& window)
    {
        std::vector<QQuickItem*> items;
        auto* list = window.Layout()->findChild<QQuickItem*>(QStringLiteral("Tabs"));
        for (QQuickItem* item : list->property("contentItem").value<QQuickItem*>()->childItems())
            if (item->objectName() == u"ScreenTab" && item->isVisible())
                items.push_back(item);
        std::sort(items.begin(), items.end(), [](QQuickItem* a, QQuickItem* b) { return a->x() < b->x(); });
        return items;
    }
    static void ClickIn(QQuickItem* header, const char* name)
    {
        Click(header->findChild<QQuickItem*>(QString::fromLatin1(name)));
    }
    std::size_t Created() const { return viewers.size(); }
};

} // namespace

TEST_F(ScreenTabsWindowTest, TabsOpenSelectAndCloseByClicksAndTheUsersCloseOfSeveralAsksFirst)
{
    ScreenTabsWindow window(engine);
    QSignalSpy closed(&window, &ScreenTabsWindow::windowClosed);
    ScreenViewerView* a = NewView(u"Poste A"_qs, u"PC-A"_qs);
    ScreenViewerView* b = NewView(u"Poste B"_qs, u"PC-B"_qs);
    ScreenViewerView* c = NewView(u"Poste C"_qs, u"   "_qs);
    window.Add(a);
    window.Add(b);
    window.Add(c);
    EXPECT_TRUE(window.isVisible()); // shown by the first view; the views start once it has opened
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(WaitUntil([&] { return Created() == 3; }, Limit));
    EXPECT_EQ(window.Tabs().Selected(), c);
    EXPECT_EQ(window.title(), u"Poste C — Support sessions"_qs);
    EXPECT_EQ(Header(window, 0)->Label(), u"PC-A"_qs);
    EXPECT_EQ(Header(window, 2)->Label(), u"Poste C"_qs); // a blank machine name shows the title
    EXPECT_TRUE(Header(window, 2)->IsSelected());
    EXPECT_TRUE(c->isVisible());
    EXPECT_FALSE(a->isVisible() || b->isVisible());

    // Without a remote computer each start fails: the tab's dot follows the view's link, once.
    QSignalSpy linkChanges(Header(window, 0), &ScreenTab::linkChanged);
    ASSERT_TRUE(WaitUntil([&] { return Header(window, 0)->IsLinkFailed(); }, Limit));
    EXPECT_FALSE(Header(window, 0)->IsLinkOk());
    EXPECT_LE(linkChanges.count(), 1);

    // A click on the second header selects it; its close button closes that view, and the third takes
    // its place as the selection.
    ASSERT_TRUE(WaitUntil([&] { return HeaderItems(window).size() == 3; }, Limit));
    ClickIn(HeaderItems(window)[1], "ScreenTabButton");
    ASSERT_TRUE(WaitUntil([&] { return window.Tabs().Selected() == b; }, Limit));
    EXPECT_TRUE(b->isVisible());
    EXPECT_FALSE(c->isVisible());
    EXPECT_TRUE(Header(window, 1)->IsSelected());
    EXPECT_FALSE(Header(window, 2)->IsSelected());
    QSignalSpy bClosed(b, &ScreenViewerView::closed);
    ClickIn(HeaderItems(window)[1], "ScreenTabClose");
    ASSERT_TRUE(WaitUntil([&] { return bClosed.count() == 1; }, Limit));
    ASSERT_TRUE(WaitUntil([&] { return window.Tabs().Items().size() == 2; }, Limit));
    EXPECT_EQ(window.Tabs().Selected(), c);
    EXPECT_EQ(window.title(), u"Poste C — Support sessions"_qs);

    // The user's close of two tabs asks; Cancel keeps everything.
    window.close(); // as the user closes it
    EXPECT_TRUE(window.ConfirmingClose());
    auto* cancel = window.Layout()->findChild<QQuickItem*>(u"CloseAllCancelButton"_qs);
    Click(cancel);
    ASSERT_TRUE(WaitUntil([&] { return !window.ConfirmingClose(); }, Limit));
    EXPECT_EQ(window.Tabs().Items().size(), 2u);
    EXPECT_TRUE(window.isVisible());

    // "Close all" stops both; the window closes after the last one.
    window.close(); // as the user closes it
    Click(window.Layout()->findChild<QQuickItem*>(u"CloseAllConfirmButton"_qs));
    ASSERT_TRUE(WaitUntil([&] { return closed.count() == 1; }, Limit));
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.Tabs().Items().empty());
    EXPECT_TRUE(WaitUntil(
        [&] {
            return std::all_of(viewers.begin(), viewers.end(), [](const auto& v) { return v.expired(); });
        },
        Limit));
}

TEST_F(ScreenTabsWindowTest, TheProgramsCloseStopsEveryViewWithoutAsking)
{
    ScreenTabsWindow window(engine);
    QSignalSpy closed(&window, &ScreenTabsWindow::windowClosed);
    window.Add(NewView(u"Poste A"_qs));
    window.Add(NewView(u"Poste B"_qs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(WaitUntil([&] { return Created() == 2; }, Limit));
    window.CloseByProgram();
    EXPECT_FALSE(window.ConfirmingClose());
    EXPECT_TRUE(window.isVisible()); // until the views have stopped
    ASSERT_TRUE(WaitUntil([&] { return closed.count() == 1; }, Limit));
    EXPECT_TRUE(window.Tabs().Items().empty());
}

TEST_F(ScreenTabsWindowTest, ClosingOneOfTwoTabsWhoseActionsMenusHoldTheHandOverSubmenuLeavesTheOtherWhole)
{
    // A request that can be handed over: each view's Actions menu holds the hand-over submenu, which goes
    // with the view's layout when its tab closes.
    const auto handOver = [this](const QString& title) {
        auto members = Members(title);
        Tarnivex::Views::ScreenTransferActions transfer;
        transfer.LoadColleagues = []() -> QCoro::Task<Tarnivex::Views::ScreenTransferActions::Colleagues> {
            co_return Tarnivex::Views::ScreenTransferActions::Colleagues{{}, std::nullopt};
        };
        members.Transfer = std::move(transfer);
        return new ScreenViewerView(engine, std::move(members));
    };
    ScreenTabsWindow window(engine);
    const QPointer<ScreenViewerView> a = handOver(u"Poste A"_qs);
    const QPointer<ScreenViewerView> b = handOver(u"Poste B"_qs);
    window.Add(a);
    window.Add(b);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(a->HandOver()->Available());
    ASSERT_TRUE(WaitUntil([&] { return HeaderItems(window).size() == 2; }, Limit));

    ClickIn(HeaderItems(window)[1], "ScreenTabClose");
    ASSERT_TRUE(WaitUntil([&] { return b.isNull(); }, Limit)) << "the closed tab's view was not freed";
    ASSERT_TRUE(WaitUntil([&] { return window.Tabs().Items().size() == 1; }, Limit));
    EXPECT_EQ(window.Tabs().Selected(), a.data());
    EXPECT_TRUE(a->isVisible());
    EXPECT_FALSE(a->IsClosed());
}

TEST_F(ScreenTabsWindowTest, TheScreenWindowsLieOverTheirOwnerOnItsScreenWithTheConsolesIcon)
{
    QGuiApplication::setWindowIcon(QIcon(QPixmap(16, 16)));
    QQuickWindow owner;
    owner.resize(400, 300);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // In the screen's bottom right corner: centred on it, a window would stand out of the screen.
    owner.setPosition(area.right() - 420, area.bottom() - 320);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    const auto inside = [&](const QWindow& window) {
        const QRect placed(window.position(), window.size());
        if (placed.width() > area.width() || placed.height() > area.height())
            return placed.topLeft() == area.topLeft();
        return area.contains(placed);
    };

    ScreenTabsWindow tabs(engine, &owner);
    EXPECT_EQ(tabs.transientParent(), &owner);
    EXPECT_EQ(tabs.screen(), owner.screen());
    EXPECT_TRUE(inside(tabs)) << tabs.x() << "," << tabs.y() << " in " << area.width() << "x"
                              << area.height();
    EXPECT_EQ(tabs.icon().cacheKey(), QGuiApplication::windowIcon().cacheKey()) << "the console's icon";

    auto* view = NewView(u"Poste A"_qs);
    Tarnivex::Views::ScreenViewerWindow single(view, &owner);
    EXPECT_EQ(single.transientParent(), &owner);
    EXPECT_TRUE(inside(single));
    EXPECT_EQ(single.icon().cacheKey(), QGuiApplication::windowIcon().cacheKey());

    // An owner in the middle of the screen: the window is centred on it.
    owner.setPosition(area.center() - QPoint(200, 150));
    Tarnivex::Views::ScreenViewerWindow centred(NewView(u"Poste B"_qs), &owner);
    if (centred.width() <= area.width() && centred.height() <= area.height()) {
        EXPECT_NEAR(centred.x() + centred.width() / 2, owner.geometry().center().x(), 1);
        EXPECT_NEAR(centred.y() + centred.height() / 2, owner.geometry().center().y(), 1);
    }
    QGuiApplication::setWindowIcon(QIcon());
}
