// The screen view's menus and commands on the display, by real clicks, against the server double and the
// agent double: the menus filled when they open and their radio groups, the actions that wait for their
// answer, the restart of the computer with its confirmation, the resolution menu answered by the agent, the
// computer information window and the customer's camera thumbnail.
#include "ChatStandIn.h"
#include "ScreenViewFixture.h"

#include "AwaitTask.h"
#include "Click.h"
#include "WaitUntil.h"

#include "core/AsyncLatch.h"
#include "core/UnexpectedErrors.h"
#include "localization/ComputerInfoTexts.h"
#include "localization/ResolutionTexts.h"
#include "localization/ScreenTexts.h"
#include "views/screen/ComputerInfoWindow.h"
#include "views/screen/ScreenSurface.h"
#include "views/screen/ScreenViewerView.h"
#include "views/screen/ScreenViewerWindow.h"
#include "views/screen/ScreensPanel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QTest>
#include <QUrl>

using Kestova::Testing::Click;
using Kestova::Testing::WaitUntil;
using Tarnivex::Localization::ResolutionTexts;
using Tarnivex::Localization::ScreenTexts;
using Tarnivex::Views::ComputerInfoAnswer;
using Tarnivex::Views::ResolutionEntry;
using Tarnivex::Views::ResolutionGroupsModel;
using Tarnivex::Views::RestartAnswer;
using Tarnivex::Views::ScreenSurface;
using Tarnivex::Views::ScreenViewerView;
using Tarnivex::Views::ScreenViewerWindow;
using Tarnivex::Views::ScreenViewSettings;
using namespace std::chrono_literals;

namespace {

// The ceiling handed to every WaitUntil here. It counts for one wait, not for one test, so a test
// with several waits may run for several times this long.
constexpr auto Limit = 60s;

// The helpers below find controls by object name and drive them with real clicks. Several use
// ASSERT macros, and a failed ASSERT returns from the helper only: the calling test goes on with
// its next line.
class ScreenViewCommandsTest : public Kestova::Testing::Views::ScreenViewFixture {
protected:
    // A control of the layout, or an entry of an open menu (those built at run time are in the window's
    // overlay only).
    template <class T = QQuickItem> static T* Named(const ScreenViewerView& view, const char* name)
    {
        // The layout's own object tree is searched first, which also works for a view that has no
        // window.
        const QString wanted = QString::fromUtf8(name);
        if (T* found = view.Layout()->findChild<T*>(wanted))
            return found;
        // Without a window there is no overlay to search, so a name missing from the layout ends
        // here with null.
        if (!view.window())
            return nullptr;
        // A depth-first walk over the visual children with an explicit stack. It follows
        // childItems and not QObject children, since the popups' items are placed in the overlay
        // visually while their QObject parent may be elsewhere.
        std::vector<QQuickItem*> items{view.window()->contentItem()};
        while (!items.empty()) {
            QQuickItem* item = items.back();
            items.pop_back();
            // An item with the right name but another type does not end the search; the walk goes
            // on below it.
            if (item->objectName() == wanted)
                if (T* found = qobject_cast<T*>(item))
                    return found;
            for (QQuickItem* child : item->childItems())
                items.push_back(child);
        }
        return nullptr;
    }
    // Opens a drop-down menu by its toolbar button and waits until it is open.
    static void OpenMenu(const ScreenViewerView& view, const char* button, const char* menu)
    {
        // A Qt Quick popup is a QObject but not an item, so it is looked up as QObject and its
        // state is read through properties.
        auto* popup = Named<QObject>(view, menu);
        ASSERT_TRUE(popup);
        // The last choice may have left this menu still closing, and it stays visible until its
        // exit transition ends. A click on the button before that would meet a half-closed menu.
        ASSERT_TRUE(WaitUntil([&] { return !popup->property("visible").toBool(); }, Limit));
        Click(Named(view, button));
        // "opened" turns true only when the enter transition has finished, while "visible" is
        // already true at its start. Waiting for it means the entries have come to rest before a
        // test clicks on them.
        ASSERT_TRUE(WaitUntil([&] { return popup->property("opened").toBool(); }, Limit)) << menu;
    }
    // Opens a submenu by its entry in the open parent menu.
    static void OpenSubmenu(const ScreenViewerView& view, QObject* submenu)
    {
        // The null check matters for the search too: an item without a "subMenu" property yields
        // null there, so a null submenu would match the first visible item.
        ASSERT_TRUE(submenu);
        // The open menus are in the window's overlay, a child of its content item.
        QQuickItem* entry = nullptr;
        std::vector<QQuickItem*> items{view.window()->contentItem()};
        while (!items.empty() && !entry) {
            QQuickItem* item = items.back();
            items.pop_back();
            // A submenu's entry is known by the menu it points to, not by a name. A hidden entry
            // is passed over, so a submenu that is not offered ends in the assertion below.
            if (item->property("subMenu").value<QObject*>() == submenu && item->isVisible())
                entry = item;
            for (QQuickItem* child : item->childItems())
                items.push_back(child);
        }
        ASSERT_TRUE(entry) << "no entry for the submenu";
        Click(entry);
        ASSERT_TRUE(WaitUntil([&] { return submenu->property("opened").toBool(); }, Limit));
    }
    // Every shown entry of an open menu holds its whole text, and the texts start at one place.
    static void ExpectWholeEntries(QObject* menu)
    {
        ASSERT_TRUE(menu);
        // Holds the x of the first shown entry's text. It stays empty until then, so hidden
        // entries and separators do not set the reference.
        std::optional<qreal> start;
        for (int i = 0; i < menu->property("count").toInt(); ++i) {
            QQuickItem* entry = nullptr;
            // The menu is only known as a QObject here, so its itemAt is called by name through
            // the meta-object. The entry stays null if the call gives none.
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
            if (!entry || !entry->isVisible() || !entry->inherits("QQuickMenuItem"))
                continue; // a separator
            auto* text = entry->property("contentItem").value<QQuickItem*>();
            ASSERT_TRUE(text);
            const std::string shown = text->property("text").toString().toStdString();
            // Text is cut when its item is narrower than its implicit width. Half a pixel is
            // allowed for rounding: with an implicit width of 120.4, a width of 120 passes and
            // 119.8 does not.
            EXPECT_GE(text->width() + 0.5, text->implicitWidth()) << shown;
            // The first shown entry sets the place, and later ones must match it exactly. An entry
            // whose text is indented differently, for example by a missing check mark column,
            // fails here.
            if (!start)
                start = text->x();
            EXPECT_EQ(text->x(), *start) << shown;
        }
    }
    // Reads the "checked" property of a control that must exist: the name has to be in the layout
    // or in the window's overlay.
    static bool Checked(const ScreenViewerView& view, const char* name)
    {
        return Named(view, name)->property("checked").toBool();
    }
    // The agent's text messages that it received on a channel of the newest screen link.
    QStringList Received(const QString& channel)
    {
        // The report lists messages with their channel and their bytes in base64. The list keeps
        // the report's order, and since a call takes the whole report again, its size counts what
        // was received so far, not what is new.
        QStringList texts;
        for (const auto& m : agent->Report(QStringLiteral("screen")).value(u"messages").toArray())
            if (m.toObject().value(u"channel").toString() == channel)
                texts << QString::fromUtf8(
                    QByteArray::fromBase64(m.toObject().value(u"base64").toString().toLatin1()));
        return texts;
    }
    // An action that answers only when the test lets it.
    struct Gate {
        // Shared, so a coroutine can hold its own reference to the latch across its wait and does
        // not depend on the Gate for it.
        std::shared_ptr<Tarnivex::Core::AsyncLatch> latch = std::make_shared<Tarnivex::Core::AsyncLatch>();
        // Raised by the action when it is entered, before it waits, so a test can tell "started"
        // from "answered".
        int calls = 0;
    };
};

} // namespace

// Each step changes one setting through the shown view, then reads it back from that view, from
// one sharing its settings and from one with its own. A choice closes the menu, so the menu is
// opened again before its checks are read: they are brought up to date on opening.
TEST_F(ScreenViewCommandsTest, MenusAreFilledWhenTheyOpenAndTheirRadioGroupsAreExclusive)
{
    StartAgent(QStringLiteral("640x360"));
    // Two views on one console's settings, and a third on settings of its own.
    ScreenViewSettings settings;
    auto* view = new ScreenViewerView(engine, Members());
    // The settings object is declared before the window and the views, so it is destroyed after
    // them. Keep that order, since three views are given this same object.
    view->SetSettings(settings);
    ScreenViewerWindow window(view);
    ScreenViewerView other(engine, Members(u"Autre poste"_qs));
    other.SetSettings(settings);
    ScreenViewerView apart(engine, Members(u"Poste à part"_qs));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The menu states below are those of a running session with a picture, so both are awaited
    // before the first menu opens.
    ASSERT_TRUE(WaitUntil([&] { return Pictured(*view) && view->Controller().Link() == u"ok"; }, Limit));

    OpenMenu(*view, "ViewMenuButton", "ViewMenu");
    EXPECT_TRUE(Checked(*view, "MenuFitWindow"));
    EXPECT_FALSE(Checked(*view, "MenuActualSize"));
    EXPECT_TRUE(Checked(*view, "MenuQualityAutomatic"));
    EXPECT_TRUE(Checked(*view, "MenuBackground"));
    EXPECT_TRUE(Named(*view, "MenuCaptureSave")->isEnabled());
    EXPECT_FALSE(Named(*view, "MenuDetach")->isEnabled());
    // No "resolutions" from this agent and one screen: neither submenu is offered, and their entries are
    // hidden, not shown disabled.
    EXPECT_FALSE(Named<QObject>(*view, "MenuResolution")->property("enabled").toBool());
    // Finds the entry of a submenu in the View menu even when it is hidden, which OpenSubmenu
    // cannot do. That makes it possible to tell a hidden entry from a missing one.
    const auto entryOf = [&](const char* submenu) -> QQuickItem* {
        QObject* menu = Named<QObject>(*view, "ViewMenu");
        QObject* sub = Named<QObject>(*view, submenu);
        for (int i = 0; i < menu->property("count").toInt(); ++i) {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
            if (item && item->property("subMenu").value<QObject*>() == sub)
                return item;
        }
        return nullptr;
    };
    // The three entries must exist before their visibility is read, as the next lines use the
    // pointers directly.
    ASSERT_TRUE(entryOf("MenuScreens") && entryOf("MenuResolution") && entryOf("MenuQuality"));
    EXPECT_FALSE(entryOf("MenuScreens")->isVisible());
    EXPECT_FALSE(entryOf("MenuResolution")->isVisible());
    EXPECT_TRUE(entryOf("MenuQuality")->isVisible());

    // Quality: one checked at a time, the choice is the session's and every later view's.
    auto* quality = Named<QObject>(*view, "MenuQuality");
    // The View menu is still open from the checks above, so its submenu can be opened without
    // another click on the toolbar.
    OpenSubmenu(*view, quality);
    Click(Named(*view, "MenuQualitySpeed"));
    // The click's effect is awaited on the shared settings first; the session's own quality and
    // the notice are then expected to have followed. Picking speed gives 1, and picking quality
    // further down gives 2.
    ASSERT_TRUE(WaitUntil([&] { return settings.Quality() == 1; }, Limit));
    EXPECT_EQ(view->Viewer()->Quality(), 1);
    EXPECT_EQ(view->Controller().StatusText(), ScreenTexts::QualitySpeedNotice());
    OpenMenu(*view, "ViewMenuButton", "ViewMenu");
    EXPECT_TRUE(Checked(*view, "MenuQualitySpeed"));
    EXPECT_FALSE(Checked(*view, "MenuQualityAutomatic"));
    OpenSubmenu(*view, quality);
    Click(Named(*view, "MenuQualityQuality"));
    ASSERT_TRUE(WaitUntil([&] { return settings.Quality() == 2; }, Limit));
    OpenMenu(*view, "ViewMenuButton", "ViewMenu");
    // The second change goes from one explicit choice to another, so both the former choice and
    // the initial automatic one have to be unchecked.
    EXPECT_TRUE(Checked(*view, "MenuQualityQuality"));
    EXPECT_FALSE(Checked(*view, "MenuQualitySpeed"));
    EXPECT_FALSE(Checked(*view, "MenuQualityAutomatic"));
    // This view is in no window, so no click can open its menu. Calling the opening handler
    // directly refreshes the checks, which Named then finds in the layout.
    other.viewMenuOpening();
    EXPECT_TRUE(Checked(other, "MenuQualityQuality"));
    EXPECT_FALSE(Checked(other, "MenuQualityAutomatic"));
    // The view with its own settings must still show automatic after two changes made elsewhere,
    // which shows that the choice is tied to the settings object and not to the process.
    apart.viewMenuOpening();
    EXPECT_TRUE(Checked(apart, "MenuQualityAutomatic"));
    EXPECT_FALSE(Checked(apart, "MenuQualityQuality"));

    // Actual size and fit: the one excludes the other, and the choice is shared.
    Click(Named(*view, "MenuActualSize"));
    ASSERT_TRUE(WaitUntil([&] { return view->ActualSize(); }, Limit));
    EXPECT_TRUE(settings.ActualSize());
    OpenMenu(*view, "ViewMenuButton", "ViewMenu");
    EXPECT_TRUE(Checked(*view, "MenuActualSize"));
    EXPECT_FALSE(Checked(*view, "MenuFitWindow"));
    // The other view's checks show the shared choice too.
    other.viewMenuOpening();
    EXPECT_TRUE(Checked(other, "MenuActualSize"));
    EXPECT_FALSE(Checked(other, "MenuFitWindow"));
    apart.viewMenuOpening();
    EXPECT_TRUE(Checked(apart, "MenuFitWindow"));
    // A view made after the choice starts at actual size.
    ScreenViewerView later(engine, Members(u"Poste suivant"_qs));
    // The settings already hold actual size when they are handed over, so the view has to take the
    // current value on SetSettings and not only follow later changes.
    later.SetSettings(settings);
    EXPECT_TRUE(later.ActualSize());
    EXPECT_FALSE(apart.ActualSize());
    // The plain background flips for the session and the sessions to come.
    Click(Named(*view, "MenuBackground"));
    // The background starts out plain, so one click on its item turns it off. The separate
    // settings keep it on, while the running session has to report it off.
    ASSERT_TRUE(WaitUntil([&] { return !settings.PlainBackground(); }, Limit));
    EXPECT_TRUE(apart.PlainBackground());
    EXPECT_FALSE(view->Viewer()->PlainBackground());
    OpenMenu(*view, "ViewMenuButton", "ViewMenu");
    EXPECT_FALSE(Checked(*view, "MenuBackground"));
    // Going back to fit ends the test of this group with the opposite change, so the pair is
    // exercised in both directions.
    Click(Named(*view, "MenuFitWindow"));
    ASSERT_TRUE(WaitUntil([&] { return !view->ActualSize(); }, Limit));

    // Communication: the sound switch by the menu, the icon and the session follow.
    OpenMenu(*view, "CommunicationMenuButton", "CommunicationMenu");
    EXPECT_TRUE(Checked(*view, "MenuAudio"));
    Click(Named(*view, "MenuAudio"));
    // AudioOn is the view's own state. The session, the icon, the switch and the slider are read
    // right after it, so they have to change in the same step.
    ASSERT_TRUE(WaitUntil([&] { return !view->AudioOn(); }, Limit));
    EXPECT_FALSE(view->Viewer()->Audio());
    EXPECT_EQ(view->AudioIcon(), u"son-coupe"_qs);
    EXPECT_FALSE(Named(*view, "AudioSwitch")->property("checked").toBool());
    EXPECT_FALSE(Named(*view, "VolumeSlider")->isEnabled());
    OpenMenu(*view, "CommunicationMenuButton", "CommunicationMenu");
    EXPECT_FALSE(Checked(*view, "MenuAudio"));

    // Actions: without control, pasting as keystrokes says why and stays off.
    QGuiApplication::clipboard()->setText(u"bonjour"_qs);
    OpenMenu(*view, "ActionsMenuButton", "ActionsMenu");
    ASSERT_TRUE(WaitUntil([&] { return Named(*view, "KeyPasteText")->isEnabled(); }, Limit));
    EXPECT_EQ(Named(*view, "KeyPasteText")->property("text").toString(), ScreenTexts::PasteCharacters(7));
    // Checked while the paste item shows its character count, so that text is measured along with
    // the fixed ones.
    ExpectWholeEntries(Named<QObject>(*view, "ActionsMenu"));
    Click(Named(*view, "MenuInput"));
    ASSERT_TRUE(WaitUntil([&] { return !view->InputOn(); }, Limit));
    OpenMenu(*view, "ActionsMenuButton", "ActionsMenu");
    EXPECT_FALSE(Checked(*view, "MenuInput"));
    EXPECT_FALSE(Named(*view, "KeyPasteText")->isEnabled());
    // With control off, the item's text changes from the count to the reason, although the
    // clipboard still holds the same 7 characters.
    EXPECT_EQ(Named(*view, "KeyPasteText")->property("text").toString(), ScreenTexts::PasteNeedsInput());
    // Escape closes the open menu first, so the window is not closed with a popup still up.
    QTest::keyClick(&window, Qt::Key_Escape);

    window.close();
    ASSERT_TRUE(WaitUntil([&] { return !window.isVisible(); }, Limit));
}

// The sound pop-up's volume steps by 5 with the arrow keys and by 10 with Page Up and Page Down, within 0
// to 100.
TEST_F(ScreenViewCommandsTest, TheVolumeStepsByFiveWithTheArrowsAndByTenWithThePageKeys)
{
    StartAgent(QStringLiteral("640x360"));
    auto* view = new ScreenViewerView(engine, Members());
    ScreenViewerWindow window(view);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(WaitUntil([&] { return view->Controller().Link() == u"ok"; }, Limit));
    // The steps below are worked out from this start value, so another default would make the
    // whole table wrong.
    ASSERT_EQ(view->property("volume").toInt(), 100);
    Click(Named(*view, "AudioButton"));
    QQuickItem* slider = Named(*view, "VolumeSlider");
    ASSERT_TRUE(slider);
    // The click gives the slider the keyboard focus. It goes to the handle and not to the track,
    // so the volume stays at 100, which the first step relies on.
    Click(slider->property("handle").value<QQuickItem*>());
    ASSERT_TRUE(WaitUntil([&] { return slider->hasActiveFocus(); }, Limit));
    // Each row is a key and the volume after it, building on the row before: 100 - 5 = 95, 95 - 10
    // = 85, 85 + 10 = 95, then 95 + 10 is held at 100, and 100 + 5 stays at 100. The order of the
    // rows therefore matters.
    const struct {
        Qt::Key key;
        int volume;
    } steps[] = {{Qt::Key_Left, 95},
                 {Qt::Key_PageDown, 85},
                 {Qt::Key_PageUp, 95},
                 {Qt::Key_PageUp, 100},
                 {Qt::Key_Right, 100}};
    for (const auto& step : steps) {
        QTest::keyClick(&window, step.key);
        ASSERT_TRUE(WaitUntil([&] { return view->property("volume").toInt() == step.volume; }, Limit))
            << step.key << ": " << view->property("volume").toInt();
    }
    EXPECT_EQ(Named(*view, "VolumeLabel")->property("text").toString(), u"100 %");

    // Closes the sound pop-up before the window is closed.
    QTest::keyClick(&window, Qt::Key_Escape);
    window.close();
    ASSERT_TRUE(WaitUntil([&] { return !window.isVisible(); }, Limit));
}

// The actions are replaced by coroutines that wait, throw, refuse or accept, so the view's
// handling of each outcome can be watched. The last part depends on the accepted restart: it is
// what changes how the view takes the loss of its agent.
TEST_F(ScreenViewCommandsTest, ActionsWaitForTheirAnswerAndAnAcceptedRestartIsNotRetried)
{
    StartAgent(QStringLiteral("640x360"));
    // Kept now, because the agent double is replaced later and the new one has to listen where the
    // view will look for it.
    const int port = QUrl(agent->Origin()).port();
    auto members = Members();
    Gate lock;
    members.Lock = [&lock]() -> QCoro::Task<QString> {
        ++lock.calls;
        // Copied into a local before the wait. A coroutine lambda's captures stay in the lambda
        // object, not in the coroutine's frame, so what is used across a suspension is better held
        // by the frame itself.
        auto latch = lock.latch;
        co_await latch->WaitAsync();
        co_return u"Session locked."_qs;
    };
    members.SecureAttention = []() -> QCoro::Task<QString> {
        throw std::runtime_error("no agent");
        // Never reached, but it makes the lambda a coroutine. The exception is thus kept in the
        // task and comes out where the task is awaited; without this line it would leave the call
        // itself, before there was a task.
        co_return QString();
    };
    // Counts the requests and so picks the answer: the first is refused, later ones are accepted.
    int restarts = 0;
    members.Restart = [&restarts]() -> QCoro::Task<RestartAnswer> {
        ++restarts;
        co_return restarts == 1 ? RestartAnswer{false, u"The customer refused."_qs}
                                : RestartAnswer{true, u"The computer restarts."_qs};
    };
    auto* view = new ScreenViewerView(engine, std::move(members));
    ScreenViewerWindow window(view);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(WaitUntil([&] { return Pictured(*view) && view->Controller().Link() == u"ok"; }, Limit));

    // The lock item stays off until the action answers; its answer is the notice.
    OpenMenu(*view, "ActionsMenuButton", "ActionsMenu");
    EXPECT_TRUE(Named(*view, "MenuLock")->isVisible());
    EXPECT_FALSE(Named(*view, "MenuComputerInfo")->isVisible());
    Click(Named(*view, "MenuLock"));
    // No wait is needed: a QCoro task runs at once up to its first suspension, and the count is
    // raised before that.
    ASSERT_EQ(lock.calls, 1);
    EXPECT_EQ(view->Controller().StatusText(), ScreenTexts::Locking());
    // The latch is still unset, so the action cannot have answered yet. The model and the shown
    // item must both be off during that time.
    EXPECT_FALSE(view->Actions()->LockEnabled());
    EXPECT_FALSE(Named(*view, "MenuLock")->isEnabled());
    // Lets the waiting coroutine go on and return its text, which becomes the notice once the item
    // is enabled again.
    lock.latch->Set();
    ASSERT_TRUE(WaitUntil([&] { return view->Actions()->LockEnabled(); }, Limit));
    EXPECT_EQ(view->Controller().StatusText(), u"Session locked."_qs);

    // A failing secure attention gives its item back all the same.
    OpenMenu(*view, "ActionsMenuButton", "ActionsMenu");
    OpenSubmenu(*view, Named<QObject>(*view, "SendKeysMenu"));
    Click(Named(*view, "MenuSecureAttention"));
    ASSERT_TRUE(WaitUntil(
        [&] { return view->Controller().StatusText() == ScreenTexts::SendingSecureAttention(); }, Limit));
    // The exception has to lead to the same clean-up as an answer, otherwise the item would stay
    // disabled for the rest of the session.
    ASSERT_TRUE(WaitUntil([&] { return view->Actions()->SecureAttentionEnabled(); }, Limit));

    // Restart: refused, the confirmation stays open with the reason under it; accepted, it closes.
    auto* confirmation = Named<QObject>(*view, "RestartConfirmation");
    OpenMenu(*view, "ActionsMenuButton", "ActionsMenu");
    Click(Named(*view, "MenuRestart"));
    ASSERT_TRUE(WaitUntil([&] { return confirmation->property("opened").toBool(); }, Limit));
    // The error line must be hidden on a fresh opening; its appearance is what the test waits for
    // after the refusal.
    EXPECT_FALSE(Named(*view, "RestartError")->isVisible());
    Click(Named(*view, "RestartConfirmButton"));
    ASSERT_TRUE(WaitUntil([&] { return Named(*view, "RestartError")->isVisible(); }, Limit));
    EXPECT_EQ(Named(*view, "RestartError")->property("text").toString(), u"The customer refused."_qs);
    EXPECT_TRUE(confirmation->property("visible").toBool());
    // The button has to be usable again after the refusal, since the same dialog serves for the
    // second request.
    EXPECT_TRUE(Named(*view, "RestartConfirmButton")->isEnabled());
    Click(Named(*view, "RestartConfirmButton"));
    ASSERT_TRUE(WaitUntil([&] { return !confirmation->property("visible").toBool(); }, Limit));
    // This state outlives the dialog. It is what makes the coming loss of the link count as an
    // expected restart.
    EXPECT_TRUE(view->Controller().IsRestartingComputer());
    EXPECT_EQ(view->Controller().StatusText(), u"The computer restarts."_qs);

    // The computer goes away: the restart text, no countdown; the workspace's reconnect brings it back.
    agent->Http("POST", "/script/kill");
    // The new double takes the old one's place on the same port, so the address the view already
    // has stays valid for the reconnect.
    agent.emplace(QStringList{QStringLiteral("--port"), QString::number(port), QStringLiteral("--screens"),
                              QStringLiteral("640x360"), QStringLiteral("--solid")});
    // An agent is listening again by now, yet the view has to end in the failed state: after an
    // accepted restart it waits to be told to reconnect.
    ASSERT_TRUE(WaitUntil([&] { return view->Controller().IsFailed(); }, Limit))
        << view->Controller().StatusText().toStdString();
    EXPECT_EQ(view->Controller().StatusText(), ScreenTexts::RestartingComputer());
    EXPECT_FALSE(view->Controller().RetryTimerRunning());
    EXPECT_TRUE(view->Controller().RetryVisible());
    view->Reconnect();
    ASSERT_TRUE(WaitUntil([&] { return view->Controller().Link() == u"ok" && Pictured(*view); }, Limit))
        << view->Controller().StatusText().toStdString();
    // A successful connection ends the restart state, so a later loss of the link is treated as an
    // ordinary one again.
    EXPECT_FALSE(view->Controller().IsRestartingComputer());

    window.close();
    ASSERT_TRUE(WaitUntil([&] { return !window.isVisible(); }, Limit));
}

// Follows one change of mode from the menu to the agent and back: the click sends a message, the
// agent answers, and its new list changes what the menu shows. The agent double is started with
// two modes besides its current size.
TEST_F(ScreenViewCommandsTest, TheResolutionMenuListsTheAgentsModesAndShowsItsAnswer)
{
    StartAgent(QStringLiteral("640x360"), {QStringLiteral("--modes"), QStringLiteral("1280x720,800x600")});
    auto* view = new ScreenViewerView(engine, Members());
    ScreenViewerWindow window(view);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The list of modes comes from the agent after the picture may already be there, and the
    // submenu is only enabled with it, so both are awaited.
    ASSERT_TRUE(
        WaitUntil([&] { return Pictured(*view) && view->Viewer()->ResolutionsOf(0).has_value(); }, Limit));
    // The resolution requests received so far, picked by their message type out of the other
    // feedback. The number grows through the test: 0 after the refused click, then 1, then 2.
    const auto asked = [&] { return Received(u"screen-feedback"_qs).filter(u"\"t\":\"resolution\""_qs); };

    auto* menu = Named<QObject>(*view, "MenuResolution");
    OpenMenu(*view, "ViewMenuButton", "ViewMenu");
    EXPECT_TRUE(menu->property("enabled").toBool());
    OpenSubmenu(*view, menu);
    // The current size is listed along with the two modes given at the start. Entries are named
    // after their text, with the multiplication sign and its spaces.
    ASSERT_TRUE(Named(*view, "Resolution 640 × 360") && Named(*view, "Resolution 1280 × 720") &&
                Named(*view, "Resolution 800 × 600"));
    EXPECT_TRUE(Checked(*view, "Resolution 640 × 360"));
    EXPECT_FALSE(Checked(*view, "Resolution 1280 × 720"));
    // Nothing has been changed yet, so the entry for the original size has nothing to go back to:
    // it says so and is disabled.
    EXPECT_EQ(Named(*view, "Resolutionoriginal")->property("text").toString(),
              ResolutionTexts::OriginalUnchanged());
    EXPECT_FALSE(Named(*view, "Resolutionoriginal")->isEnabled());
    EXPECT_TRUE(Named(*view, "Resolutionfit")->property("text").toString().startsWith(u"Match my window"));
    ExpectWholeEntries(menu);
    ExpectWholeEntries(Named<QObject>(*view, "ViewMenu"));
    // Optional: with the variable set, a picture of the open menu is saved to that folder. No
    // later step depends on it.
    if (const QString folder = qEnvironmentVariable("KESTOVA_SCREENSHOT_DIR"); !folder.isEmpty())
        window.grabWindow().save(folder + u"/resolution-menu.png"_qs);

    // Without control another mode is not asked for.
    view->SetInputOn(false);
    Click(Named(*view, "Resolution 1280 × 720"));
    ASSERT_TRUE(
        WaitUntil([&] { return view->Controller().StatusText() == ResolutionTexts::NeedsInput(); }, Limit));
    // Read after the notice has appeared, when the click has been dealt with, so an empty list
    // means that nothing was sent for it.
    EXPECT_TRUE(asked().isEmpty());

    // With control: asked, and the agent's answer is the notice; its new list checks the new mode.
    view->SetInputOn(true);
    OpenMenu(*view, "ViewMenuButton", "ViewMenu");
    OpenSubmenu(*view, menu);
    Click(Named(*view, "Resolution 1280 × 720"));
    ASSERT_TRUE(WaitUntil([&] { return asked().size() == 1; }, Limit));
    // The size is sent as two numbers, so 1280 × 720 must appear as w 1280 and h 720.
    EXPECT_TRUE(asked().front().contains(u"\"w\":1280") && asked().front().contains(u"\"h\":720"))
        << asked().front().toStdString();
    ASSERT_TRUE(WaitUntil(
        [&] { return view->Controller().StatusText() == ResolutionTexts::Changed(u"1280 × 720"_qs); }, Limit))
        << view->Controller().StatusText().toStdString();
    // The notice and the agent's new list are separate results. The menu is filled from the list,
    // so opening it before the list has an original size could still show the old state.
    ASSERT_TRUE(WaitUntil([&] { return view->Viewer()->ResolutionsOf(0)->Original.has_value(); }, Limit));

    OpenMenu(*view, "ViewMenuButton", "ViewMenu");
    OpenSubmenu(*view, menu);
    EXPECT_TRUE(Checked(*view, "Resolution 1280 × 720"));
    EXPECT_FALSE(Checked(*view, "Resolution 640 × 360"));
    QQuickItem* original = Named(*view, "Resolutionoriginal");
    // The size to go back to is the one before the first change, 640 × 360, and the entry now
    // names it.
    EXPECT_EQ(original->property("text").toString(), ResolutionTexts::Original(u"640 × 360"_qs));
    Click(original);
    ASSERT_TRUE(WaitUntil([&] { return asked().size() == 2; }, Limit));
    // Going back is asked for with a flag and not with a size; the agent's answer then names the
    // size that resulted.
    EXPECT_TRUE(asked().back().contains(u"\"original\":1")) << asked().back().toStdString();
    ASSERT_TRUE(WaitUntil(
        [&] { return view->Controller().StatusText() == ResolutionTexts::Changed(u"640 × 360"_qs); }, Limit))
        << view->Controller().StatusText().toStdString();

    window.close();
    ASSERT_TRUE(WaitUntil([&] { return !window.isVisible(); }, Limit));
}

// One loader gives a different answer on each call, and the test goes through them in order: a
// failure held back by the latch, a full report, an answer with nothing in it, and a full report
// again.
TEST_F(ScreenViewCommandsTest, TheComputerInformationWindowLoadsRefreshesAndCopiesItsReport)
{
    ScreenViewerView view(engine, {});
    QQuickWindow host;
    Host(view, host, QSize(900, 600));
    // Chooses the loader's answer and later proves that reopening the window loads again.
    int loads = 0;
    auto gate = std::make_shared<Tarnivex::Core::AsyncLatch>();
    view.SetComputerInfo([&loads, gate]() -> QCoro::Task<ComputerInfoAnswer> {
        ++loads;
        // The first load waits on the latch, so the loading state lasts until the test has looked
        // at it.
        if (loads == 1) {
            co_await gate->WaitAsync();
            co_return ComputerInfoAnswer{std::nullopt, u"The agent did not answer."_qs};
        }
        // Neither a report nor a reason: the window has to find its own text for this case.
        if (loads == 3)
            co_return ComputerInfoAnswer{};
        using namespace Tarnivex::Contracts;
        // The sizes are shifted as 64-bit values, because 16 << 30 is 17,179,869,184 and does not
        // fit a 32-bit int. The disk has 100 GiB with 5 GiB free, so it is (100 - 5) / 100 = 95 %
        // full.
        co_return ComputerInfoAnswer{
            ComputerInfoDto(
                u"PC-42"_qs, QString(), u"anne"_qs, u"Dell"_qs, u"OptiPlex"_qs, u"Windows 11 Pro"_qs,
                u"22631"_qs, u"x64"_qs, u"Intel Core i7"_qs, 8, qint64{16} << 30, qint64{1} << 30, 7'200,
                MakeList<std::optional<DiskInfoDto>>(
                    {DiskInfoDto(u"C:"_qs, QString(), u"NTFS"_qs, qint64{100} << 30, qint64{5} << 30)}),
                MakeList<std::optional<NetworkAdapterDto>>({}), nullptr, u"3.2.1"_qs, false,
                DateTimeOffset::FromParts(2026, 3, 4, 5, 6, 7, 0, 0).value()),
            std::nullopt};
    });
    view.showComputerInfo();
    auto* info = view.ComputerInfoShown();
    ASSERT_TRUE(info);
    QQuickWindow* window = info->Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // At most one per view.
    view.showComputerInfo();
    // A second request while the window is open must give back the same object, not a second
    // window.
    EXPECT_EQ(view.ComputerInfoShown(), info);
    // Looks in the information window's own tree, as its controls are not part of the view's
    // layout. It may be used only while that window exists.
    const auto named = [&](const char* name) {
        return window->findChild<QQuickItem*>(QString::fromLatin1(name));
    };

    // Loading: refresh and copy off; a failed answer in red, copy still off.
    EXPECT_FALSE(named("Refresh")->isEnabled());
    EXPECT_FALSE(named("Copy")->isEnabled());
    EXPECT_EQ(info->Status(), Tarnivex::Localization::ComputerInfoTexts::Loading());
    gate->Set();
    ASSERT_TRUE(WaitUntil([&] { return info->RefreshEnabled(); }, Limit));
    EXPECT_EQ(info->Status(), u"The agent did not answer."_qs);
    EXPECT_TRUE(info->StatusError());
    EXPECT_FALSE(named("Copy")->isEnabled());

    // Refreshed: the sections, the red gauge of a disk 95 % full, the copy of the report.
    Click(named("Refresh"));
    // Both conditions are needed: copying shows that a report is there, and the empty status shows
    // that the former error has been removed.
    ASSERT_TRUE(WaitUntil([&] { return info->CopyEnabled() && info->Status().isEmpty(); }, Limit));
    EXPECT_EQ(info->Heading(), u"Computer information for PC-42"_qs);
    EXPECT_FALSE(named("Status")->isVisible());
    EXPECT_EQ(info->Sections().size(), 6);
    ASSERT_TRUE(WaitUntil([&] { return named("Copy")->isEnabled(); }, Limit));
    Click(named("Copy"));
    ASSERT_TRUE(WaitUntil([&] { return QGuiApplication::clipboard()->text().contains(u"PC-42"); }, Limit));
    // The status is read after the clipboard has its text, and now confirms the copy where it was
    // empty before.
    EXPECT_EQ(info->Status(), Tarnivex::Localization::ComputerInfoTexts::Copied());

    // A refresh without an answer keeps what was shown and says so in red.
    Click(named("Refresh"));
    // This is the third load, the empty answer. The heading and the copy button must still serve
    // the report of the second.
    ASSERT_TRUE(WaitUntil([&] { return info->StatusError(); }, Limit));
    EXPECT_EQ(info->Status(), Tarnivex::Localization::ComputerInfoTexts::Unavailable());
    EXPECT_EQ(info->Heading(), u"Computer information for PC-42"_qs);
    EXPECT_TRUE(info->CopyEnabled());

    // Closed by its button: the view forgets it; the next opening loads again.
    Click(named("CloseButton"));
    // The pointers to the old window are not used past this point; the next opening makes a new
    // one.
    ASSERT_TRUE(WaitUntil([&] { return !view.ComputerInfoShown(); }, Limit));
    view.showComputerInfo();
    ASSERT_TRUE(view.ComputerInfoShown());
    // Three loads were made before the window was closed, so a fourth shows that the report is not
    // simply taken from the former window.
    ASSERT_TRUE(WaitUntil([&] { return loads == 4; }, Limit));
    Kestova::Testing::Await(view.StopAsync());
    // Stopping the view takes its information window along. Either outcome is accepted: the view
    // has forgotten it, or it is still known but no longer visible.
    EXPECT_FALSE(view.ComputerInfoShown() && view.ComputerInfoShown()->Window()->isVisible());
}

TEST_F(ScreenViewCommandsTest, TheCustomersCameraThumbnailIsDraggedWithinTheVideoArea)
{
    auto chat = std::make_shared<Kestova::Testing::Views::ChatStandIn>();
    auto members = Members();
    members.Chat = chat;
    ScreenViewerView view(engine, std::move(members));
    QQuickWindow host;
    Host(view, host, QSize(1000, 700));
    QQuickItem* thumbnail = Named(view, "ClientCameraThumbnail");
    QQuickItem* video = Named(view, "VideoHost");
    EXPECT_FALSE(thumbnail->isVisible());
    // The chat's own camera view fills the thumbnail.
    QQuickItem* camera = Named(view, "ChatStandInCamera");
    ASSERT_TRUE(camera);
    // The chat supplies the camera item, and the view only places it: it has to hang under the
    // thumbnail's own container.
    EXPECT_EQ(camera->parentItem(), Named(view, "ClientCameraView"));
    chat->Set("isClientCameraOn", true);
    // The width is awaited as well, since the drag starts from a point inside the thumbnail and
    // needs it laid out.
    ASSERT_TRUE(WaitUntil([&] { return thumbnail->isVisible() && thumbnail->width() > 0; }, Limit));

    // Dragged far past the top left corner: it stops at the corner of the video area.
    const QPoint from = thumbnail->mapToScene(QPointF(40, 40)).toPoint();
    QTest::mousePress(&host, Qt::LeftButton, {}, from);
    // The pointer moves in 20 steps of 60 by 40 pixels, so the drag is seen as movement and not as
    // one jump. The sum is 1200 by 800, more than the 1000 by 700 window, so the target lies
    // outside wherever the drag began.
    for (int step = 1; step <= 20; ++step)
        QTest::mouseMove(&host, from - QPoint(step * 60, step * 40));
    QTest::mouseRelease(&host, Qt::LeftButton, {}, from - QPoint(1200, 800));
    ASSERT_TRUE(WaitUntil(
        [&] {
            // The thumbnail's corner in the video area's coordinates, so (0, 0) means that the
            // corners meet. Less than one pixel of difference is accepted.
            const QPointF corner = thumbnail->mapToItem(video, QPointF(0, 0));
            return std::abs(corner.x()) < 1 && std::abs(corner.y()) < 1;
        },
        Limit))
        << thumbnail->mapToItem(video, QPointF(0, 0)).x() << ","
        << thumbnail->mapToItem(video, QPointF(0, 0)).y();

    // Hidden by its button, and back from the Communication menu's item.
    Click(Named(view, "HideClientCameraButton"));
    ASSERT_TRUE(WaitUntil([&] { return !thumbnail->isVisible(); }, Limit));
    // The menu item's handler is called directly; it must bring the thumbnail back while the
    // customer's camera has stayed on.
    view.toggleClientCamera();
    EXPECT_TRUE(thumbnail->isVisible());
    Kestova::Testing::Await(view.StopAsync());
}

// The chat double writes down what the view tells it, in order, and the test compares these lists.
// They show that an open panel counts as reading only while the view itself is shown.
TEST_F(ScreenViewCommandsTest, TheChatCountsTheShownViewItsOpenPanelAndItsMicrophone)
{
    auto chat = std::make_shared<Kestova::Testing::Views::ChatStandIn>();
    // A reference to the double's own list, so clearing it here starts a new record for the next
    // step.
    QStringList& told = chat->told;
    Tarnivex::Views::ScreenViewRequest members;
    members.Chat = chat;
    ScreenViewerView view(engine, std::move(members));
    QQuickWindow host;
    Host(view, host, QSize(1000, 700));
    // The panel holds the chat's own view.
    QQuickItem* chatView = Named(view, "ChatStandInView");
    ASSERT_TRUE(chatView);
    EXPECT_EQ(chatView->parentItem(), Named(view, "Chat"));

    // Hidden, the chat toggle only changes the panel.
    chat->Set("unread", 2);
    Click(Named(view, "ChatToggle"));
    ASSERT_TRUE(WaitUntil([&] { return Named(view, "ChatPanel")->isVisible(); }, Limit));
    // The panel is open but the view has not been shown, so the chat hears nothing and its 2
    // unread messages stay.
    EXPECT_TRUE(told.isEmpty()) << told.join(u", ").toStdString();
    EXPECT_EQ(chat->unread, 2);

    // Shown with its panel open, the view reads the chat.
    Kestova::Testing::Await(view.StartAsync());
    view.SetShown(true);
    // The order is part of the check: the screen is announced first, then the panel that was
    // already open, then the reading and the microphone.
    EXPECT_EQ(told, QStringList({u"screen"_qs, u"opened"_qs, u"read"_qs, u"microphone"_qs}));
    EXPECT_EQ(chat->unread, 0);
    EXPECT_FALSE(Named(view, "ChatUnreadBadge")->isVisible());
    told.clear();
    Click(Named(view, "ChatToggle"));
    ASSERT_TRUE(WaitUntil([&] { return !Named(view, "ChatPanel")->isVisible(); }, Limit));
    EXPECT_EQ(told, QStringList({u"closed"_qs}));
    // A message meanwhile shows on the toggle; opening the panel clears it.
    chat->Set("unread", 1);
    ASSERT_TRUE(WaitUntil([&] { return Named(view, "ChatUnreadBadge")->isVisible(); }, Limit));
    // ShowChat opens the panel without a click. The record was not cleared after the closing, so
    // the next list still begins with "closed".
    EXPECT_TRUE(view.ShowChat());
    EXPECT_EQ(told, QStringList({u"closed"_qs, u"opened"_qs, u"read"_qs}));
    EXPECT_EQ(chat->unread, 0);

    told.clear();
    Kestova::Testing::Await(view.StopAsync());
    // Stopping takes back the three things announced before: the screen, the open panel and the
    // microphone.
    EXPECT_EQ(told, QStringList({u"no screen"_qs, u"closed"_qs, u"no microphone"_qs}));
}

// The resolution menu has two forms, fed by two models of which one is empty at a time: groups
// while both screens are shown, plain entries once a single one is picked. The test switches
// between them through the screens submenu and through pick.
TEST_F(ScreenViewCommandsTest, WithTwoScreensShownTheResolutionMenuHasOneGroupPerScreenAndAPickedOneItsItems)
{
    StartAgent(QStringLiteral("640x360,480x270"), {QStringLiteral("--modes"), QStringLiteral("1280x720")});
    auto* view = new ScreenViewerView(engine, Members());
    ScreenViewerWindow window(view);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Each screen's list of modes is awaited on its own, since the groups need both.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return Pictured(*view) && view->Viewer()->ResolutionsOf(0) && view->Viewer()->ResolutionsOf(1);
        },
        Limit));

    // The screens submenu lists both screens and "All screens", the picked one checked; its entries stay the
    // same objects while the layout repeats itself, and a click on one picks it.
    auto* screensMenu = Named<QObject>(*view, "MenuScreens");
    OpenMenu(*view, "ViewMenuButton", "ViewMenu");
    OpenSubmenu(*view, screensMenu);
    // Two screens and the entry for all of them make 3. The screens have the indexes 0 and 1, so
    // the last entry is ScreenEntry2.
    ASSERT_EQ(screensMenu->property("count").toInt(), 3);
    QQuickItem* all = Named(*view, "ScreenEntry2");
    ASSERT_TRUE(all);
    EXPECT_EQ(all->property("text").toString(), ScreenTexts::AllScreens());
    EXPECT_TRUE(Checked(*view, "ScreenEntry0"));
    EXPECT_FALSE(Checked(*view, "ScreenEntry2"));
    // The same screens are reported again while the submenu is open. Comparing the addresses shows
    // that the entries were kept; rebuilt ones would replace the item about to be clicked.
    view->OnLayoutChanged(view->Viewer()->Screens());
    EXPECT_EQ(Named(*view, "ScreenEntry2"), all);
    Click(all);
    ASSERT_TRUE(WaitUntil([&] { return !view->Single(); }, Limit));
    OpenMenu(*view, "ViewMenuButton", "ViewMenu");
    OpenSubmenu(*view, screensMenu);
    EXPECT_EQ(Named(*view, "ScreenEntry2"), all);
    EXPECT_TRUE(Checked(*view, "ScreenEntry2"));
    EXPECT_FALSE(Checked(*view, "ScreenEntry0"));
    // One Escape for the submenu and one for its parent menu.
    QTest::keyClick(&window, Qt::Key_Escape);
    QTest::keyClick(&window, Qt::Key_Escape);

    view->viewMenuOpening();
    ASSERT_TRUE(view->ResolutionVisible());
    // With both screens shown, the plain list has to be empty, so that no entry appears outside a
    // group.
    EXPECT_EQ(view->ResolutionEntries()->Count(), 0);
    const ResolutionGroupsModel& groups = *view->ResolutionGroups();
    ASSERT_EQ(groups.Count(), 2);
    const auto screens = view->Viewer()->Screens();
    EXPECT_EQ(groups.Rows()[0].Title, screens[0].Label());
    EXPECT_EQ(groups.Rows()[1].Title, screens[1].Label());
    // Each group is its screen's radio group: its own size checked.
    const ResolutionEntry second = groups.EntriesAt(1)->Rows().front();
    EXPECT_EQ(second.Text, u"480 × 270"_qs);
    EXPECT_EQ(second.Screen, 1);
    EXPECT_TRUE(second.Checked);
    // The menu shows them as one submenu per screen, each with its screen's entries.
    auto* resolution = Named<QObject>(*view, "MenuResolution");
    OpenMenu(*view, "ViewMenuButton", "ViewMenu");
    OpenSubmenu(*view, resolution);
    ASSERT_EQ(resolution->property("count").toInt(), 2);
    // The submenus are made from the groups, so each is compared by position: its title with the
    // screen's label, and its number of entries with the group's.
    for (int i = 0; i < 2; ++i) {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(resolution, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
        ASSERT_TRUE(item);
        auto* submenu = item->property("subMenu").value<QObject*>();
        ASSERT_TRUE(submenu);
        EXPECT_EQ(submenu->property("title").toString(), screens[std::size_t(i)].Label());
        EXPECT_EQ(submenu->property("count").toInt(), groups.EntriesAt(i)->Count());
    }
    QTest::keyClick(&window, Qt::Key_Escape);
    QTest::keyClick(&window, Qt::Key_Escape);

    // Picking the second screen turns the menu to its other form. The models are read after the
    // opening handler has filled them again, and the entries must carry the picked screen's index,
    // not 0.
    view->pick(1);
    view->viewMenuOpening();
    EXPECT_EQ(view->ResolutionGroups()->Count(), 0);
    ASSERT_GT(view->ResolutionEntries()->Count(), 0);
    EXPECT_EQ(view->ResolutionEntries()->Rows().front().Screen, 1);

    window.close();
    ASSERT_TRUE(WaitUntil([&] { return !window.isVisible(); }, Limit));
}
