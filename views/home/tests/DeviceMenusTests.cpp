// The Devices section's menus in a real window under the test display, against the server double: the
// tab headers' menu and the new-tab menu, the rows' main buttons and their access, tabs and manage menus,
// driven by clicks and keys; what each action sent is read from the double. Two-click buttons arm, disarm
// when their menu closes or their time runs out (on the section's clock), and act on the second click.
#include "Click.h"
#include "DevicesTestFixture.h"
#include "app/ViewTestFixture.h"

#include "views/home/HomeWindows.h"
#include "workspace/devices/DeviceAccessViewModel.h"
#include "workspace/devices/DeviceTabViewModel.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <mutex>

// Drives the Devices section with real mouse and key events and checks both what the window shows
// and what reached the server double. A test usually fills the double first, then calls Show,
// which loads the section, builds the QML view over it and puts that view in an active window.
// From there it finds elements by their objectName, clicks them, and waits until the menu has
// closed and Idle holds before it reads the recorded requests. Data put in the double after Show
// is not in the view until something loads it again. The five-second limits run on a clock the
// test advances by hand, so no test sleeps for them.
Q_IMPORT_QML_PLUGIN(Tarnivex_HomePlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_Workspace_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_Workspace_DevicesPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_Workspace_SupportPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_Workspace_TeamPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_LocalizationPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_ThemesPlugin)

namespace Kestova::Testing::Devices {
namespace {

using Tarnivex::ServerDouble::IdText;
using Tarnivex::Workspace::DeviceTabViewModel;
using namespace std::chrono_literals;

// This path ends with a slash and takes an id directly, as in DevicesPath + id + "/connect".
// TabsPath has none: it is the address that creates a tab, and a slash has to be added before a
// tab's id.
const QString DevicesPath = u"/api/app/v1/devices/"_qs;
const QString TabsPath = u"/api/app/v1/me/device-tabs"_qs;

class DeviceMenusTest : public DevicesTest {
protected:
    void SetUp() override
    {
        // The engine is prepared before the base fixture starts. A failed ASSERT here leaves SetUp
        // at once, and the test framework then skips the test body but still runs TearDown, which
        // must therefore cope with a view that was never made.
        ASSERT_TRUE(App::PrepareViewEngine(engine)) << "runs under the test display";
        DevicesTest::SetUp();
    }

    void TearDown() override
    {
        // The view goes while the section its bindings read still exists; the events this leaves
        // in the queue are then run before the rest of the fixture is taken down.
        view.reset();
        DrainEvents();
    }

    // The section loaded from the double and shown in a window of its own.
    void Show(bool admin = false)
    {
        // Both loads are awaited before the view exists, so its first rows and tab headers come
        // from finished data. Devices and tabs therefore have to be in the double before Show is
        // called.
        auto& devices = Section(admin);
        Await(devices.ReloadAsync());
        Await(devices.ReloadTabsAsync());
        window.resize(1200, 800);
        QQmlComponent component(&engine, QUrl(u"qrc:/Tarnivex/Home/DevicesSection.qml"_qs));
        // The section is handed over as an initial property, so the bindings already find it when
        // they are first evaluated; setting it after creation would let them run once without a
        // model.
        QObject* made = component.createWithInitialProperties(
            {{u"devices"_qs, QVariant::fromValue(&devices)}}, engine.rootContext());
        ASSERT_TRUE(made) << component.errorString().toStdString();
        view.reset(qobject_cast<QQuickItem*>(made));
        ASSERT_TRUE(view);
        // This sets the visual parent only, which makes the item show in the window. Ownership
        // stays with the unique_ptr, so the window does not delete the view.
        view->setParentItem(window.contentItem());
        view->setSize(window.size());
        window.show();
        window.requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 30'000));
    }

    // The element of that name below `from`, by the object tree (menus and their content) or the item
    // tree (the rows of a repeater).
    static QObject* Named(QObject* from, const QString& name)
    {
        // The object tree is searched first, at any depth. It misses repeater rows, whose visual
        // parent is known only to the item tree, so the walk below goes through childItems depth
        // first and tries the object tree again under each child.
        if (QObject* found = from->findChild<QObject*>(name))
            return found;
        // A menu's content item holds what its repeaters made.
        auto* item = qobject_cast<QQuickItem*>(from);
        // A menu is a popup and not an item, so the walk starts from its contentItem. An object
        // without that property gives a null item here, and the search ends with nullptr.
        if (!item)
            item = qvariant_cast<QQuickItem*>(from->property("contentItem"));
        if (item)
            for (QQuickItem* child : item->childItems()) {
                if (child->objectName() == name)
                    return child;
                if (QObject* found = Named(child, name))
                    return found;
            }
        return nullptr;
    }

    // Null while the repeater has not made that row. The index is the position shown in the
    // section, which need not be the order in which a test added its devices.
    QQuickItem* Row(int index)
    {
        return qobject_cast<QQuickItem*>(Named(view.get(), u"device%1"_qs.arg(index)));
    }
    // Index 0 is the "All" tab, so the technician's own tabs start at 1: the first one added with
    // AddTab is TabHeader(1) and Tabs()->As<DeviceTabViewModel>(1).
    QQuickItem* TabHeader(int index)
    {
        return qobject_cast<QQuickItem*>(Named(view.get(), u"deviceTab%1"_qs.arg(index)));
    }
    // For elements that must exist by now: a missing one is recorded as a failure under its name
    // and null is returned. Where an element may still be on its way, the tests poll with Named,
    // because a failure recorded during a wait would stay even if the element appeared later.
    static QQuickItem* Item(QObject* from, const char* name)
    {
        auto* item = qobject_cast<QQuickItem*>(Named(from, QString::fromLatin1(name)));
        EXPECT_TRUE(item) << name;
        return item;
    }
    static QObject* Menu(QObject* from, const char* name)
    {
        QObject* menu = Named(from, QString::fromLatin1(name));
        EXPECT_TRUE(menu) << name;
        return menu;
    }
    // A popup counts as opened when it is visible and neither its enter nor its exit transition
    // runs. Waiting for true thus avoids clicking into a menu that is still moving, while false is
    // already reached when closing begins.
    static bool IsOpen(QObject* menu) { return menu->property("opened").toBool(); }
    static QString Text(QQuickItem* item) { return item->property("text").toString(); }

    // Opens the menu by a click on its button and waits until it shows.
    void Open(QQuickItem* button, QObject* menu, Qt::MouseButton with = Qt::LeftButton)
    {
        // Tab headers open their menu with the right button, the buttons in the rows with the left
        // one, which is the default.
        Click(button, with);
        ASSERT_TRUE(WaitUntil([&] { return IsOpen(menu); })) << menu->objectName().toStdString();
    }

    // Replaces what a text box holds by typing, as the technician does.
    void Type(QQuickItem* box, const QString& text)
    {
        Click(box);
        ASSERT_TRUE(WaitUntil([&] { return box->hasActiveFocus(); }));
        // Keys go to the item that has the focus, hence the wait above. Selecting everything and
        // erasing it first keeps the old name from mixing with the new one.
        QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&window, Qt::Key_Backspace);
        // The character travels as the event's text with an unknown key code, so letters such as
        // "è" arrive as they are, whatever the keyboard layout.
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, &window, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }

    // A menu takes Escape as a shortcut of the window that has the focus: a key sent while the window is
    // not active (another test's window still closing, say) is lost.
    void CloseByEscape(QObject* menu)
    {
        if (!window.isActive())
            window.requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 30'000));
        QTest::keyClick(&window, Qt::Key_Escape);
        ASSERT_TRUE(WaitUntil([&] { return !IsOpen(menu); }));
    }

    // The last request of that method whose path starts so.
    std::optional<Tarnivex::ServerDouble::DoubleRequest> Last(const QByteArray& method, const QString& path)
    {
        // Walks from the newest request to the oldest and returns a copy, which stays valid when
        // the double records more or is cleared. The path is matched by its beginning, so TabsPath
        // also finds a PATCH sent to TabsPath + "/" + id. An empty result is how the tests prove
        // that nothing was sent.
        const auto& requests = server().Requests();
        for (auto it = requests.rbegin(); it != requests.rend(); ++it)
            if (it->Method == method && it->Path.startsWith(path))
                return *it;
        return std::nullopt;
    }
    static QJsonObject Body(const Tarnivex::ServerDouble::DoubleRequest& request)
    {
        // A body that is not a JSON object gives an empty object, whose values read as an empty
        // string or 0. Checks therefore compare with something else, such as position 1.
        return QJsonDocument::fromJson(request.Body).object();
    }
    bool Idle()
    {
        // True when every command listed here can run again, which the tests take as the end of
        // the work a click began. It also holds before the click has been handled, so the waits
        // pair it with a visible effect: a closed menu, a new number of tabs, a recorded request.
        // A test that waits on a command not listed here could go on too early.
        return section->CreateTabCommand()->CanExecute() && section->RenameTabCommand()->CanExecute() &&
               section->MoveTabRightCommand()->CanExecute() && section->DeleteTabCommand()->CanExecute() &&
               section->CreateTabWithDeviceCommand()->CanExecute() &&
               section->RenameCommand()->CanExecute() && section->RevokeCommand()->CanExecute() &&
               section->ConnectCommand()->CanExecute() && section->TakeOverCommand()->CanExecute() &&
               section->WakeCommand()->CanExecute() && section->UpdateNowCommand()->CanExecute() &&
               section->EditAccessCommand()->CanExecute() && section->SaveAccessCommand()->CanExecute();
    }
    void AddTab(const QString& name, QList<QUuid> devices = {})
    {
        // Writes straight into the double's state, without a request. The position is the number
        // of own tabs so far: "Genève" gets 0 and "Lausanne" gets 1, one less than their index in
        // the section, where "All" comes first. The computers of the tab are stored apart, under
        // the same id.
        auto& tabs = server().State().DeviceTabs[TechnicianId()];
        const QUuid id = QUuid::createUuid();
        tabs.append(QJsonObject{{u"id"_qs, IdText(id)}, {u"name"_qs, name}, {u"position"_qs, tabs.size()}});
        server().State().TabDevices.insert(id, devices);
    }

    // Members are destroyed in reverse order, so the view goes before the window that shows it and
    // the engine that made it. Keep this order when adding members.
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;
};

TEST_F(DeviceMenusTest, TheNewTabMenuCreatesTheTabAndSelectsItAndABlankNameSendsNothing)
{
    Add({.Name = u"Accueil"_qs});
    Show();
    QObject* menu = Menu(view.get(), "newTabMenu");
    Open(Item(view.get(), "newTab"), menu);
    QQuickItem* name = Item(menu, "newTabName");
    EXPECT_EQ(name->property("maximumLength").toInt(), 40);
    EXPECT_EQ(name->property("placeholderText").toString(), u"Geneva, Servers…");

    Type(name, u"   "_qs);
    // Cleared just before the click, so that the count of zero below speaks of this click and not
    // of what loading the section sent.
    server().ClearRequests();
    Click(Item(menu, "createTab"));
    ASSERT_TRUE(WaitUntil([&] { return !IsOpen(menu) && Idle(); })) << "the click closes the menu";
    EXPECT_EQ(Count("POST", TabsPath), 0) << "a blank name sends nothing";
    EXPECT_EQ(section->NewTabName(), u"   ") << "and the box keeps what was typed";

    // The box takes the keys as the menu opens, and Enter creates as the button does.
    Open(Item(view.get(), "newTab"), menu);
    // Type is not used here because it clicks the box first, which would hide a menu that fails to
    // give it the focus.
    ASSERT_TRUE(WaitUntil([&] { return name->hasActiveFocus(); })) << "the name box has the focus";
    // The box still holds the three blanks typed before. Selecting them lets the "G" replace them,
    // so the name sent is exactly "Genève".
    QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
    for (const QChar c : u"Genève"_qs)
        QTest::sendKeyEvent(QTest::Click, &window, Qt::Key_unknown, QString(c), Qt::NoModifier);
    QTest::keyClick(&window, Qt::Key_Return);
    // Two tabs: "All" and the new one.
    ASSERT_TRUE(WaitUntil([&] { return !IsOpen(menu) && Idle() && section->Tabs()->Size() == 2; }));
    const auto created = Last("POST", TabsPath);
    ASSERT_TRUE(created);
    EXPECT_EQ(Body(*created).value(u"name").toString(), u"Genève");
    EXPECT_EQ(Text(name), QString()) << "emptied after the creation";
    // The section's list grows first and the repeater makes the header from it, so the header gets
    // a wait of its own before its text is read.
    ASSERT_TRUE(WaitUntil([&] { return TabHeader(1) != nullptr; }));
    EXPECT_EQ(Text(Item(TabHeader(1), "tabName")), u"Genève");
    EXPECT_EQ(section->SelectedTab(), section->Tabs()->As<DeviceTabViewModel>(1))
        << "the new tab is selected";
    EXPECT_EQ(TabHeader(1)->property("classes").toString(), u"tab selected");
    EXPECT_EQ(TabHeader(0)->property("classes").toString(), u"tab");
    EXPECT_TRUE(Item(view.get(), "devicesTabEmpty")->isVisible()) << "an own tab without computers";

    // A refused creation shows in the banner, and the tabs stay as they were.
    server().FailNext(TabsPath, 409, u"too_many_device_tabs"_qs);
    Open(Item(view.get(), "newTab"), menu);
    Type(name, u"Lausanne"_qs);
    Click(Item(menu, "createTab"));
    QQuickItem* banner = Item(view.get(), "devicesError");
    // The failure set above is used up by this one creation. The double's error code must come out
    // as the sentence below, and the count of two shows that no tab was added before the server's
    // answer refused it.
    ASSERT_TRUE(WaitUntil([&] { return !IsOpen(menu) && Idle() && banner->isVisible(); }));
    EXPECT_EQ(Text(Item(banner, "bannerText")), u"30 tabs at most: delete one before creating another.");
    EXPECT_EQ(section->Tabs()->Size(), 2);
}

TEST_F(DeviceMenusTest, TheTabMenuRenamesMovesAndDeletesOnTheSecondClickAndDisarmsWhenItCloses)
{
    AddTab(u"Genève"_qs);
    AddTab(u"Lausanne"_qs);
    Show();
    ASSERT_TRUE(WaitUntil([&] { return TabHeader(2) != nullptr; }));

    // The "All" tab's menu, opened by the menu key, offers nothing.
    QObject* allMenu = Menu(TabHeader(0), "tabMenu");
    // The menu key goes to the item with the focus, so the header takes it first; this also covers
    // the way to the menu without a mouse.
    TabHeader(0)->forceActiveFocus();
    QTest::keyClick(&window, Qt::Key_Menu);
    ASSERT_TRUE(WaitUntil([&] { return IsOpen(allMenu); }));
    EXPECT_FALSE(Item(allMenu, "renameTab")->isVisible());
    EXPECT_FALSE(Item(allMenu, "deleteTab")->isVisible());
    CloseByEscape(allMenu);

    // Renaming: the first tab cannot move left, it can move right.
    QObject* menu = Menu(TabHeader(1), "tabMenu");
    Open(TabHeader(1), menu, Qt::RightButton);
    // "Genève" is at position 0 among the own tabs; the "All" tab before it does not count as a
    // place to move to.
    EXPECT_FALSE(Item(menu, "moveTabLeft")->isEnabled());
    EXPECT_TRUE(Item(menu, "moveTabRight")->isEnabled());
    QQuickItem* editName = Item(menu, "tabEditName");
    EXPECT_EQ(editName->property("maximumLength").toInt(), 40);
    EXPECT_EQ(Text(editName), u"Genève");
    Type(editName, u"Genève centre"_qs);
    Click(Item(menu, "renameTab"));
    ASSERT_TRUE(WaitUntil([&] { return !IsOpen(menu) && Idle(); }));
    const auto renamed = Last("PATCH", TabsPath);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(Body(*renamed).value(u"name").toString(), u"Genève centre");
    ASSERT_TRUE(WaitUntil([&] { return Text(Item(TabHeader(1), "tabName")) == u"Genève centre"; }));

    // Moving right: the server's new order.
    Open(TabHeader(1), menu, Qt::RightButton);
    Click(Item(menu, "moveTabRight"));
    ASSERT_TRUE(WaitUntil([&] { return !IsOpen(menu) && Idle(); }));
    const auto moved = Last("PATCH", TabsPath);
    ASSERT_TRUE(moved);
    // "Genève centre" goes from position 0 to 1 on the server. With "All" in front, that is index
    // 2 in the section, where the next wait looks for it.
    EXPECT_EQ(Body(*moved).value(u"position").toInt(), 1);
    ASSERT_TRUE(
        WaitUntil([&] { return section->Tabs()->As<DeviceTabViewModel>(2)->Name() == u"Genève centre"; }));

    // Deleting the tab now at the end, selected: the first click arms and keeps the menu open.
    DeviceTabViewModel* last = section->Tabs()->As<DeviceTabViewModel>(2);
    // Selected before it is deleted, so that the end of the test can show the selection falling
    // back to "All".
    section->SelectTab(last);
    QQuickItem* header = nullptr;
    // The header is looked up anew after the move, and its name must match as well: an index alone
    // could still give the header of "Lausanne" while the view catches up with the new order.
    ASSERT_TRUE(WaitUntil([&] {
        header = TabHeader(2);
        return header && Text(Item(header, "tabName")) == u"Genève centre";
    }));
    // Each header has its own menu, so the one held since the renaming may belong to another tab
    // now.
    menu = Menu(header, "tabMenu");
    Open(header, menu, Qt::RightButton);
    EXPECT_FALSE(Item(menu, "moveTabRight")->isEnabled()) << "the last tab cannot move right";
    QQuickItem* remove = Item(menu, "deleteTab");
    EXPECT_EQ(Text(remove), u"Delete tab");
    server().ClearRequests();
    Click(remove);
    ASSERT_TRUE(WaitUntil([&] { return Text(remove) == u"Confirm: delete tab"; }));
    EXPECT_TRUE(IsOpen(menu));
    EXPECT_FALSE(Last("DELETE", TabsPath));
    CloseByEscape(menu);
    EXPECT_EQ(Text(remove), u"Delete tab") << "closing the menu disarms it";

    // Armed again, then left alone: it disarms by itself after 5 s.
    Open(header, menu, Qt::RightButton);
    Click(remove);
    ASSERT_TRUE(WaitUntil([&] { return Text(remove) == u"Confirm: delete tab"; }));
    // Just past the 5 s limit on the section's clock. The text is read straight after, without a
    // wait, because the timer that is due runs as the clock advances.
    time.Advance(5100ms);
    EXPECT_EQ(Text(remove), u"Delete tab");

    // Two clicks within 5 s delete it, and "All" is selected again.
    Click(remove);
    // The timeout disarmed the button but left the menu open, so these clicks need no new opening.
    // The first one has to arm it again: the arming that ran out counts for nothing.
    ASSERT_TRUE(WaitUntil([&] { return Text(remove) == u"Confirm: delete tab"; }));
    Click(remove);
    ASSERT_TRUE(WaitUntil([&] { return Idle() && section->Tabs()->Size() == 2; }));
    EXPECT_TRUE(Last("DELETE", TabsPath));
    EXPECT_EQ(section->SelectedTab(), section->AllTab());
}

TEST_F(DeviceMenusTest, TheMainButtonsConnectTakeOverOnTheSecondClickWakeAndUpdate)
{
    const QUuid colleague = QUuid::createUuid();
    DeviceRecord free{.Name = u"Accueil"_qs};
    DeviceRecord held{
        .Name = u"Bureau"_qs, .ActiveTechnicianId = colleague, .ActiveTechnicianName = u"Marc Petit"_qs};
    DeviceRecord asleep{.Name = u"Compta"_qs, .IsOnline = false, .CanWake = true};
    DeviceRecord old{.Name = u"Dépôt"_qs, .AvailableVersion = u"3.5.0"_qs};
    // The loop adds copies of the four records. The copies keep the ids, so free.Id and the others
    // still name the right computer afterwards.
    for (const auto& device : {free, held, asleep, old})
        Add(device);
    Show();
    // The section decides the order of its rows, so a row is found through its device: id, then
    // model, then position, then item.
    auto rowOf = [&](const QUuid& id) { return Row(section->PositionOf(section->Find(id))); };

    QQuickItem* connect = Item(rowOf(free.Id), "connect");
    EXPECT_EQ(Text(connect), u"Connect");
    EXPECT_EQ(connect->property("classes").toString(), u"small accent");
    Click(connect);
    // The list of opened connections grows by one with each success: 1 after the plain connection,
    // 2 after the takeover.
    ASSERT_TRUE(WaitUntil([&] { return Idle() && opened.size() == 1; }));
    EXPECT_EQ(Count("POST", DevicesPath + IdText(free.Id) + u"/connect"_qs), 1);

    QQuickItem* takeOver = Item(rowOf(held.Id), "takeOver");
    EXPECT_FALSE(Item(rowOf(held.Id), "connect")->isVisible());
    Click(takeOver);
    ASSERT_TRUE(WaitUntil([&] { return Text(takeOver) == u"Confirm takeover"; }));
    time.Advance(5100ms);
    EXPECT_EQ(Text(takeOver), u"Take over") << "disarmed after 5 s";
    // Arming and running out of time must send nothing. The two clicks that follow start again
    // from the unarmed state.
    EXPECT_EQ(Count("POST", DevicesPath + IdText(held.Id) + u"/connect"_qs), 0);
    Click(takeOver);
    ASSERT_TRUE(WaitUntil([&] { return Text(takeOver) == u"Confirm takeover"; }));
    Click(takeOver);
    ASSERT_TRUE(WaitUntil([&] { return Idle() && opened.size() == 2; }));
    const auto taken = Last("POST", DevicesPath + IdText(held.Id) + u"/connect"_qs);
    ASSERT_TRUE(taken);
    // A takeover uses the same connect path as a plain connection; the query value is what tells
    // the server to replace the colleague.
    EXPECT_EQ(taken->Query.queryItemValue(u"takeOver"_qs), u"true");

    QQuickItem* sleeper = rowOf(asleep.Id);
    EXPECT_FALSE(Item(sleeper, "connect")->isVisible())
        << "only the wake-up for a computer that can be woken";
    Click(Item(sleeper, "wake"));
    // The status is on the row itself, so it can be read once the command has ended, with no menu
    // to open.
    ASSERT_TRUE(WaitUntil([&] { return Idle() && Item(sleeper, "wakeStatus")->isVisible(); }));
    EXPECT_EQ(Count("POST", DevicesPath + IdText(asleep.Id) + u"/wake"_qs), 1);
    EXPECT_EQ(Text(Item(sleeper, "wakeStatus")),
              u"Wake-up sent by POSTE-RELAIS: the computer appears online once it has started.");

    QQuickItem* chip = Item(rowOf(old.Id), "updateChip");
    ASSERT_TRUE(chip->isVisible());
    Click(chip);
    ASSERT_TRUE(WaitUntil(
        [&] { return Idle() && Count("POST", DevicesPath + IdText(old.Id) + u"/update"_qs) == 1; }));
}

TEST_F(DeviceMenusTest, TheManageMenuRenamesAndRemovesAccessOnTheSecondClickAndDisarmsWhenItCloses)
{
    DeviceRecord device{.Name = u"Accueil"_qs, .EnrolledById = TechnicianId()};
    Add(device);
    Show();
    QQuickItem* row = Row(0);
    QObject* menu = Menu(row, "manageFlyout");
    Open(Item(row, "deviceManage"), menu);
    EXPECT_TRUE(Text(Item(menu, "enrolledLabel")).startsWith(u"Permanent access installed on "));
    QQuickItem* editName = Item(menu, "deviceEditName");
    // Computers may have names of up to 100 characters, against 40 for tabs.
    EXPECT_EQ(editName->property("maximumLength").toInt(), 100);

    // The current name sends nothing; the menu closes either way.
    server().ClearRequests();
    Click(Item(menu, "renameDevice"));
    ASSERT_TRUE(WaitUntil([&] { return !IsOpen(menu) && Idle(); }));
    EXPECT_FALSE(Last("PATCH", DevicesPath));

    Open(Item(row, "deviceManage"), menu);
    Type(editName, u"Accueil RDC"_qs);
    Click(Item(menu, "renameDevice"));
    ASSERT_TRUE(WaitUntil([&] { return !IsOpen(menu) && Idle(); }));
    // The path includes the device's id, so a PATCH sent to another computer would not pass for
    // this one.
    const auto renamed = Last("PATCH", DevicesPath + IdText(device.Id));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(Body(*renamed).value(u"name").toString(), u"Accueil RDC");

    // Removing: armed by the first click, the menu stays open; closing it disarms.
    Open(Item(row, "deviceManage"), menu);
    QQuickItem* revoke = Item(menu, "revokeDevice");
    EXPECT_EQ(Text(revoke), u"Remove permanent access…");
    Click(revoke);
    ASSERT_TRUE(WaitUntil([&] { return Text(revoke) == u"Confirm: remove access and uninstall"; }));
    EXPECT_TRUE(IsOpen(menu));
    CloseByEscape(menu);
    EXPECT_EQ(Text(revoke), u"Remove permanent access…");
    // The first click and the closing by Escape together sent nothing. The next opening therefore
    // needs two clicks again, and the count of one at the end shows that only the confirmed pair
    // removed the access.
    EXPECT_EQ(Count("DELETE", DevicesPath + IdText(device.Id)), 0);

    Open(Item(row, "deviceManage"), menu);
    Click(revoke);
    ASSERT_TRUE(WaitUntil([&] { return Text(revoke) == u"Confirm: remove access and uninstall"; }));
    Click(revoke);
    // The row leaves with its device, and the menu and button found in it go too; from here on
    // only the section and the double are read.
    ASSERT_TRUE(WaitUntil([&] { return Idle() && section->Devices()->Size() == 0; }));
    EXPECT_EQ(Count("DELETE", DevicesPath + IdText(device.Id)), 1);
}

TEST_F(DeviceMenusTest, TheTabsMenuFilesTheComputerAndCreatesATabWithIt)
{
    DeviceRecord device{.Name = u"Accueil"_qs};
    Add(device);
    Show();
    QQuickItem* row = Row(0);
    QObject* menu = Menu(row, "tabsFlyout");

    // No tab yet: the hint, and a blank name sends nothing but closes the menu.
    Open(Item(row, "deviceTabsButton"), menu);
    EXPECT_TRUE(Item(menu, "noTabsYet")->isVisible());
    EXPECT_FALSE(Item(menu, "tabChoices")->isVisible());
    server().ClearRequests();
    Click(Item(menu, "createTabWithDevice"));
    ASSERT_TRUE(WaitUntil([&] { return !IsOpen(menu) && Idle(); }));
    EXPECT_EQ(Count("POST", TabsPath), 0);

    Open(Item(row, "deviceTabsButton"), menu);
    Type(Item(menu, "deviceNewTabName"), u"Serveurs"_qs);
    Click(Item(menu, "createTabWithDevice"));
    ASSERT_TRUE(WaitUntil([&] { return !IsOpen(menu) && Idle() && section->Tabs()->Size() == 2; }));
    const auto created = Last("POST", TabsPath);
    ASSERT_TRUE(created);
    EXPECT_EQ(Body(*created).value(u"name").toString(), u"Serveurs");
    const QString tabId = IdText(*section->Tabs()->As<DeviceTabViewModel>(1)->Id());
    // One click makes two requests: a POST that creates the tab and a PUT that files the computer
    // in it. The second needs the id from the first, which is why the path is built from the tab
    // the section now holds.
    EXPECT_EQ(Count("PUT", TabsPath + u"/"_qs + tabId + u"/devices/"_qs + IdText(device.Id)), 1);

    // The box of the new tab is checked; unchecking takes the computer out.
    Open(Item(row, "deviceTabsButton"), menu);
    QQuickItem* choice = nullptr;
    // The choices are made by a repeater after the tab exists, so the box is polled by name until
    // it is there and checked.
    ASSERT_TRUE(WaitUntil([&] {
        choice = qobject_cast<QQuickItem*>(Named(menu, u"tabChoice0"_qs));
        return choice && choice->property("checked").toBool();
    }));
    EXPECT_EQ(Text(choice), u"Serveurs");
    Click(choice);
    ASSERT_TRUE(WaitUntil([&] {
        return Idle() &&
               Count("DELETE", TabsPath + u"/"_qs + tabId + u"/devices/"_qs + IdText(device.Id)) == 1;
    }));
    // The request being recorded does not yet mean that the section has taken in the answer, so
    // the tab's count gets its own wait.
    ASSERT_TRUE(WaitUntil([&] { return section->Tabs()->As<DeviceTabViewModel>(1)->Count() == 0; }));
}

TEST_F(DeviceMenusTest, TheAccessMenuPreviewsALossConfirmsItAndReadsOnlyWithoutTheRight)
{
    // By groups, one all-technicians group holds the computer: leaving it costs every technician.
    QJsonObject& access = server().State().DeviceAccess;
    // The double's access data already lists computers. The test borrows the first one's id and
    // gives it to the device added below, so that the row and the access data speak of the same
    // computer.
    const QString deviceId = access.value(u"devices").toArray()[0].toObject().value(u"id").toString();
    access.insert(u"restricted"_qs, true);
    access.insert(u"groups"_qs, QJsonArray{QJsonObject{{u"id"_qs, IdText(QUuid::createUuid())},
                                                       {u"name"_qs, u"Tous"_qs},
                                                       {u"allTechnicians"_qs, true},
                                                       {u"deviceIds"_qs, QJsonArray{deviceId}},
                                                       {u"memberIds"_qs, QJsonArray()}}});
    Add({.Id = QUuid::fromString(deviceId), .Name = u"Accueil"_qs});
    Show(true);
    QQuickItem* row = Row(0);
    QObject* menu = Menu(row, "accessFlyout");
    server().ClearRequests();
    Open(Item(row, "deviceAccess"), menu);
    QQuickItem* save = Item(menu, "saveAccess");
    ASSERT_TRUE(WaitUntil([&] { return Idle() && save->isEnabled(); }));
    // The menu reads the access anew when it opens, with one request. The last part of the test
    // relies on this: it changes the double's data through the same reference and only has to open
    // the menu again.
    EXPECT_EQ(Count("GET", u"/api/app/v1/device-access"_qs), 1);
    EXPECT_EQ(Text(Item(menu, "accessTitle")), u"Access to “Accueil”");
    EXPECT_FALSE(Item(menu, "accessBusy")->isVisible());
    EXPECT_FALSE(Item(menu, "accessReadOnly")->isVisible());

    QQuickItem* group = qobject_cast<QQuickItem*>(Named(Item(menu, "accessGroups"), u"check0"_qs));
    ASSERT_TRUE(group);
    EXPECT_TRUE(group->property("checked").toBool());
    Click(group);
    ASSERT_TRUE(WaitUntil([&] { return !group->property("checked").toBool(); }));
    const QString path = u"/api/app/v1/device-access/devices/"_qs + deviceId;
    Click(save);
    ASSERT_TRUE(WaitUntil([&] { return Idle() && Text(save) == u"Confirm"; }));
    EXPECT_TRUE(Item(menu, "accessLoss")->isVisible());
    // The same path serves preview and save. Unchecking the group would cost the technicians their
    // access, so the first click stops after one PUT and asks for confirmation.
    EXPECT_EQ(Count("PUT", path), 1) << "only the preview";

    // A change of a box drops the warning: the next save previews anew.
    Click(group);
    ASSERT_TRUE(WaitUntil([&] { return Text(save) == u"Save"; }));
    EXPECT_FALSE(Item(menu, "accessLoss")->isVisible());
    Click(save);
    ASSERT_TRUE(WaitUntil([&] { return Idle() && Item(menu, "accessSaved")->isVisible(); }));
    // Counted from the start: one preview that found a loss, then, with the group checked again,
    // one preview without loss and the save that follows it by itself.
    EXPECT_EQ(Count("PUT", path), 3) << "a preview without loss, then the save";
    EXPECT_TRUE(IsOpen(menu)) << "saving leaves the menu open";
    CloseByEscape(menu);

    // Without the right to change access, the next opening reads only.
    access.insert(u"canEdit"_qs, false);
    Open(Item(row, "deviceAccess"), menu);
    ASSERT_TRUE(WaitUntil([&] { return Idle() && Item(menu, "accessReadOnly")->isVisible(); }));
    EXPECT_FALSE(Item(menu, "saveAccess")->isEnabled());
}

// The access window outlives its model when the home page goes while it is open: it closes without a
// binding of the window reading the model that is gone.
std::mutex warningsLock;
// Global because a Qt message handler is a plain function without state of its own, and locked
// because messages can come from any thread.
QStringList warnings;
// Stands in for the usual handler for a short while. It keeps warnings and critical messages that
// name the access window's QML file; others are dropped, so unrelated noise cannot fail the test.
void Keep(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if ((type == QtWarningMsg || type == QtCriticalMsg) && message.contains(u"DeviceAccessWindow.qml")) {
        std::lock_guard guard(warningsLock);
        warnings.append(message);
    }
}

TEST_F(DeviceMenusTest, TheAccessWindowClosesQuietlyWhenItsModelGoesFirst)
{
    Show(true);
    Tarnivex::Home::HomeWindows windows;
    windows.SetEngine(&engine);
    // Without a window to own it, nothing opens and no access model is built.
    windows.openDeviceAccess(section.get(), nullptr);
    EXPECT_EQ(windows.AccessWindow(), nullptr);
    EXPECT_EQ(section->AccessModel(), nullptr);

    windows.openDeviceAccess(section.get(), &window);
    ASSERT_TRUE(windows.AccessWindow());
    // A QPointer turns null when the window is deleted, so the wait below may ask about it whether
    // it has only closed or is already gone.
    QPointer<QQuickWindow> access = windows.AccessWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(access));
    ASSERT_TRUE(WaitUntil([&] { return section->AccessModel()->CanEdit(); }));

    const QtMessageHandler previous = qInstallMessageHandler(&Keep);
    // The view goes before the section it reads, as in TearDown. The access model goes with the
    // section while its window is still open, which is the case under test.
    view.reset();
    section.reset();
    // The result is kept and checked later: an ASSERT here could leave the test with the handler
    // still installed. Draining the events first lets late binding warnings reach Keep too.
    const bool closed = WaitUntil([&] { return access.isNull() || !access->isVisible(); });
    DrainEvents();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(closed);
    std::lock_guard guard(warningsLock);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

// A row's tips are the theme's: the pointer resting on "Wake up" opens its tip under the button, never over
// the row above. A menu's content stands off its frame (the frame's padding and the content's margin).
TEST_F(DeviceMenusTest, TipsOpenUnderTheirButtonAndMenusKeepTheirContentOffTheirFrame)
{
    Add(DeviceRecord{.Name = u"Accueil"_qs});
    Add(DeviceRecord{.Name = u"Compta"_qs, .IsOnline = false, .CanWake = true});
    Show();
    QQuickItem* wake = nullptr;
    // Either row may be the one that can be woken, so both are tried. The wait also lasts until no
    // layout pass is scheduled, because the positions compared below are final only then.
    ASSERT_TRUE(WaitUntil([&] {
        for (int i = 0; i < 2 && !wake; ++i)
            if (QQuickItem* row = Row(i); row && Item(row, "wake")->isVisible())
                wake = Item(row, "wake");
        return wake != nullptr && !QQuickTest::qIsPolishScheduled(&window);
    }));
    QObject* tip = nullptr;
    // The tip's type is private to Qt Quick Controls, so it is recognised by its class name and
    // read through its properties.
    for (QObject* child : wake->findChildren<QObject*>())
        if (child->inherits("QQuickToolTip"))
            tip = child;
    ASSERT_TRUE(tip);
    QTest::mouseMove(&window, wake->mapToScene(QPointF(wake->width() / 2, wake->height() / 2)).toPoint());
    ASSERT_TRUE(WaitUntil([&] { return tip->property("opened").toBool(); }));
    EXPECT_TRUE(tip->property("text").toString().startsWith(u"Turns the computer on or wakes it"));
    auto* frame = qvariant_cast<QQuickItem*>(tip->property("background"));
    ASSERT_TRUE(frame);
    // Both points are in scene coordinates: the top of the tip's frame must be at or below the
    // bottom edge of the button. For a button from y 100 to 124, the tip may start at 124 but not
    // at 123.
    EXPECT_GE(frame->mapToScene(QPointF(0, 0)).y(), wake->mapToScene(QPointF(0, wake->height())).y());

    QQuickItem* row = Row(0);
    QObject* menu = Menu(row, "tabsFlyout");
    Open(Item(row, "deviceTabsButton"), menu);
    auto* face = qvariant_cast<QQuickItem*>(menu->property("background"));
    QQuickItem* hint = Item(menu, "noTabsYet");
    ASSERT_TRUE(face && hint);
    const QRectF outer(face->mapToScene(QPointF(0, 0)), face->size());
    const QRectF inner(hint->mapToScene(QPointF(0, 0)), hint->size());
    // At least 16 pixels on either side, less half a pixel for fractional layout positions: a gap
    // of 15.5 passes and 15 fails.
    EXPECT_GE(inner.left() - outer.left(), 16 - 0.5);
    EXPECT_GE(outer.right() - inner.right(), 16 - 0.5);
    CloseByEscape(menu);
}

} // namespace
} // namespace Kestova::Testing::Devices
