// The access window and the per-device access editor in real windows under the test display, driven by
// clicks and keys against the server double.
#include "Click.h"
#include "DevicesTestFixture.h"
#include "ItemTree.h"

#include "workspace/devices/DeviceAccessEditor.h"
#include "workspace/devices/DeviceAccessViewModel.h"

#include "localization/ConsoleTexts.h"
#include "themes/ThemeApplication.h"
#include "themes/ThemeEngine.h"
#include "themes/ThemeManager.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Two QML views run in real windows with synthetic clicks and keys, while the view models behind
// them talk to the server double. Each test prepares the double's state, hands the model to the
// view as an initial property, waits until the window is active, then alternates one input with a
// wait on the model or on an item before it reads item properties. The waits are needed because
// answers and bindings settle in the event loop, after the click has returned. Items are reached
// by object name, so a renamed item in the QML breaks the lookup here.
Q_IMPORT_QML_PLUGIN(Tarnivex_Workspace_DevicesPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_LocalizationPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_ThemesPlugin)

namespace Kestova::Testing::Devices {
namespace {

using Tarnivex::ServerDouble::DoubleResponse;
using Tarnivex::ServerDouble::Fault;
using Tarnivex::ServerDouble::ScriptedAnswer;
using Tarnivex::Workspace::DeviceAccessViewModel;

// Shared by the held answer and the request counts, so both speak of the same call.
constexpr auto AccessPath = "/api/app/v1/device-access";

// Gives each test its own QML engine on top of the section and server double of the base fixture.
// Views made by Create belong to the test body and are destroyed there, before the engine that
// runs their bindings goes away with the fixture.
class DeviceAccessViewsTest : public DevicesTest {
protected:
    void SetUp() override
    {
        // Focus, activation and key delivery are tested against an X server, so another platform,
        // such as offscreen, skips. The skip returns before the base SetUp, and the test body does
        // not run.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X display";
        // Texts and theme are process-wide, while SetUp runs once per test. The function-local
        // static makes the first test do the start and the later ones reuse it.
        static const bool started = [] {
            Tarnivex::Localization::ConsoleTexts::Register();
            auto* app = new Tarnivex::Themes::ThemeApplication(nullptr);
            Tarnivex::Themes::ThemeManager::Current().Start(
                app, Tarnivex::Contracts::AppearanceOptions::Default());
            return true;
        }();
        Q_UNUSED(started);
        // Lets the engine resolve module imports from the resources linked into the binary. The
        // engine is new for each test, so the import path and the theme have to be given to it
        // again, before a component is loaded.
        engine.addImportPath(u"qrc:/"_qs);
        Tarnivex::Themes::ThemeEngine::Install(engine);
        DevicesTest::SetUp();
    }

    // Builds a view in two steps, so that its properties and its place in the scene are set before
    // completeCreate finishes the bindings and the completion handlers run. A load error is
    // recorded as a test failure and gives null. The caller owns the result, even when a parent
    // item is passed.
    QObject* Create(const QString& file, const QVariantMap& properties, QQuickItem* parent = nullptr)
    {
        QQmlComponent component(&engine, QUrl(u"qrc:/Tarnivex/Workspace/Devices/"_qs + file));
        QObject* made = component.beginCreate(engine.rootContext());
        EXPECT_TRUE(made) << component.errorString().toStdString();
        if (!made)
            return nullptr;
        component.setInitialProperties(made, properties);
        // This sets the visual parent and no ownership. A root that is a window is not a
        // QQuickItem, so the cast gives null and the step is skipped.
        if (auto* item = qobject_cast<QQuickItem*>(made); item && parent)
            item->setParentItem(parent);
        component.completeCreate();
        return made;
    }

    // Searches the QObject tree by object name. A missing item is recorded under its name and null
    // comes back. Delegates made by a repeater are not reached this way, hence Descendant.
    QQuickItem* Find(QObject* root, const char* name)
    {
        auto* item = root->findChild<QQuickItem*>(QString::fromLatin1(name));
        EXPECT_TRUE(item) << name;
        return item;
    }

    // A delegate that a repeater made: found through the item tree, which owns it.
    static QQuickItem* Descendant(QQuickItem* root, const QString& name)
    {
        return Kestova::Testing::FindItem(root, name);
    }

    // Reads through the property system, so one helper serves labels, buttons and boxes without
    // their C++ types. An item without a text property gives an empty string.
    static QString Text(QQuickItem* item) { return item->property("text").toString(); }

    QQmlEngine engine;
};

// Follows one window through its life: before the load, loaded without a group, the mode change
// cancelled and then failed, a group created and edited, and the close. Each phase starts from the
// state the previous one left, so their order matters.
TEST_F(DeviceAccessViewsTest, TheAccessWindowReadsOnlyUntilLoadedThenPreviewsTheModeAndEditsAGroup)
{
    // Declared before the window's owner, so that it is destroyed after it and the bindings do not
    // outlive their model.
    DeviceAccessViewModel model(services.api, stop.get_token());
    // The first load waits until the test has looked at the window before it.
    server().Script(ScriptedAnswer{"GET", QString::fromLatin1(AccessPath), [] {
                                       DoubleResponse r{0};
                                       r.Misbehaviour = Fault::Hold;
                                       return r;
                                   }()});
    std::unique_ptr<QObject> root(
        Create(u"DeviceAccessWindow.qml"_qs, {{u"viewModel"_qs, QVariant::fromValue(&model)}}));
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    ASSERT_TRUE(window);
    // A load started by the mere creation of the window could still be queued. Running the events
    // first gives the zero count below its meaning.
    Kestova::Testing::DrainEvents();
    EXPECT_EQ(server().CountRequests("GET", QString::fromLatin1(AccessPath)), 0)
        << "nothing loads before the window opens";
    window->show();
    window->requestActivate();
    // Keys typed later go to the active window's focused item, so the test stops here if
    // activation does not come within 30 s.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 30'000));
    EXPECT_EQ(window->title(), u"Access groups");
    EXPECT_EQ(window->width(), 980);
    EXPECT_EQ(window->height(), 720);
    EXPECT_EQ(window->minimumWidth(), 760);
    EXPECT_EQ(window->minimumHeight(), 520);

    // Once the request is counted its answer is still held, which keeps the window in its state
    // before loading for the checks that follow.
    ASSERT_TRUE(
        WaitUntil([&] { return server().CountRequests("GET", QString::fromLatin1(AccessPath)) == 1; }));
    EXPECT_TRUE(Find(root.get(), "ReadOnlyBox")->isVisible());
    EXPECT_FALSE(Find(root.get(), "NewGroupName")->isEnabled()) << "the editing areas wait for the rules";
    EXPECT_FALSE(Find(root.get(), "ModeButton")->isVisible());
    server().ReleaseHeld();
    ASSERT_TRUE(WaitUntil([&] { return model.CanEdit(); }));
    EXPECT_FALSE(Find(root.get(), "ReadOnlyBox")->isVisible());
    EXPECT_TRUE(Find(root.get(), "NoGroupHint")->isVisible()) << "no group: only the hint";
    EXPECT_FALSE(Find(root.get(), "GroupEditorPanel")->isVisible());

    QQuickItem* mode = Find(root.get(), "ModeButton");
    EXPECT_EQ(Text(mode), u"Enable access by groups");
    // The first press changes nothing for good: the button turns into Confirm beside a warning,
    // and cancelling restores its first label.
    Click(mode);
    ASSERT_TRUE(WaitUntil([&] { return Text(mode) == u"Confirm"; }));
    EXPECT_TRUE(Find(root.get(), "CancelModeButton")->isVisible());
    EXPECT_TRUE(Find(root.get(), "ModeWarning")->isVisible());
    Click(Find(root.get(), "CancelModeButton"));
    ASSERT_TRUE(WaitUntil([&] { return !Find(root.get(), "ModeWarning")->isVisible(); }));
    EXPECT_EQ(Text(mode), u"Enable access by groups");

    // The failure is used up by the first press, which shows that this press already asks the
    // server for a preview. Without a preview there is nothing to confirm, so the warning stays
    // hidden and the error box appears instead.
    server().FailNext(u"/api/app/v1/device-access/mode"_qs, 503);
    Click(mode);
    ASSERT_TRUE(WaitUntil([&] { return Find(root.get(), "ErrorBox")->isVisible(); }));
    EXPECT_EQ(Text(Find(root.get(), "ErrorBox")),
              u"The server is temporarily unavailable. Try again in a moment.");
    EXPECT_FALSE(Find(root.get(), "ModeWarning")->isVisible());

    // The click gives the field the focus. The keys are sent to the window, which passes them to
    // whatever item holds it.
    Click(Find(root.get(), "NewGroupName"));
    for (const char key : std::string_view("Serveurs"))
        QTest::keyClick(window, key);
    Click(Find(root.get(), "CreateGroupButton"));
    ASSERT_TRUE(WaitUntil([&] { return model.HasEditor(); }));
    // The model gets its editor first and the panel follows through a binding, so each is waited
    // for.
    ASSERT_TRUE(WaitUntil([&] { return Find(root.get(), "GroupEditorPanel")->isVisible(); }));
    EXPECT_FALSE(Find(root.get(), "NoGroupHint")->isVisible());
    EXPECT_TRUE(Find(root.get(), "InfoBox")->isVisible());
    EXPECT_FALSE(Find(root.get(), "ErrorBox")->isVisible()) << "the next operation cleared the error";
    EXPECT_EQ(Text(Find(root.get(), "GroupName")), u"Serveurs");
    EXPECT_TRUE(Find(root.get(), "TechniciansCard")->isVisible());
    EXPECT_FALSE(Find(root.get(), "AllTechniciansHint")->isVisible());

    // With every technician included, picking single ones has no purpose: the card gives way to
    // the hint.
    Click(Find(root.get(), "AllTechniciansFuture"));
    ASSERT_TRUE(WaitUntil([&] { return model.Editor()->AllTechnicians(); }));
    EXPECT_FALSE(Find(root.get(), "TechniciansCard")->isVisible());
    EXPECT_TRUE(Find(root.get(), "AllTechniciansHint")->isVisible());
    EXPECT_EQ(Text(Find(root.get(), "SaveGroupButton")), u"Save");

    // Closing hides the window, but the object stays owned by the test, so its visibility can
    // still be read.
    Click(Find(root.get(), "CloseButton"));
    EXPECT_TRUE(WaitUntil([&] { return !window->isVisible(); }));
}

// Unticking the one group that holds the computer makes the first press show the loss and the
// second press save it. The double's rules are read after each press to tell a preview from a
// save.
TEST_F(DeviceAccessViewsTest, ThePerDeviceEditorShowsTheLossThenSavesOnTheSecondPress)
{
    // By groups, one all-technicians group holds the computer: leaving it costs every technician.
    QJsonObject& access = server().State().DeviceAccess;
    // The double's rules already list a computer. Its id is reused for the device record below, so
    // that the rules and the list row speak of the same one.
    const QString deviceId = access.value(u"devices").toArray()[0].toObject().value(u"id").toString();
    access.insert(u"restricted"_qs, true);
    access.insert(u"groups"_qs,
                  QJsonArray{QJsonObject{{u"id"_qs, Tarnivex::ServerDouble::IdText(QUuid::createUuid())},
                                         {u"name"_qs, u"Tous"_qs},
                                         {u"allTechnicians"_qs, true},
                                         {u"deviceIds"_qs, QJsonArray{deviceId}},
                                         {u"memberIds"_qs, QJsonArray()}}});
    Add({.Id = QUuid::fromString(deviceId), .Name = u"Accueil"_qs});
    auto& devices = Section(true);
    Await(devices.ReloadAsync());
    auto* row = devices.Find(QUuid::fromString(deviceId));
    // The row's access rules are loaded before the view exists, so the view opens with its boxes
    // already filled.
    Await(devices.EditAccessAsync(row));

    // Declared before the view, which is placed in its content item, so the view is destroyed
    // first.
    QQuickWindow window;
    window.resize(720, 560);
    std::unique_ptr<QObject> view(
        Create(u"DeviceAccessEditorView.qml"_qs,
               {{u"section"_qs, QVariant::fromValue(&devices)}, {u"row"_qs, QVariant::fromValue(row)}},
               window.contentItem()));
    ASSERT_TRUE(view);
    // Nothing lays the view out inside the bare window, so its width is given by hand, within the
    // window's 720.
    qobject_cast<QQuickItem*>(view.get())->setWidth(700);
    window.show();
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 30'000));
    EXPECT_EQ(Text(Find(view.get(), "AccessTitle")), QString::fromUtf8("Access to “Accueil”"));

    QQuickItem* groups = Find(view.get(), "AccessGroups");
    QQuickItem* group = Descendant(groups, u"check0"_qs);
    ASSERT_TRUE(group);
    EXPECT_TRUE(group->property("checked").toBool());
    {
        // The box stands at the line's start and its label after it, not drawn over each other.
        auto* box = group->property("indicator").value<QQuickItem*>();
        auto* content = group->property("contentItem").value<QQuickItem*>();
        ASSERT_TRUE(box && content && !content->childItems().isEmpty());
        QQuickItem* label = content->childItems().front();
        EXPECT_LE(box->x(), group->property("leftPadding").toReal() + 1);
        // The label's own left padding is added before mapping into the check box's coordinates,
        // so the start of the text is measured and not the edge of the item. With a box 16 wide at
        // x 0, the text has to start at 16 or further.
        const qreal labelStart = label->mapToItem(group, {label->property("leftPadding").toReal(), 0}).x();
        EXPECT_GE(labelStart, box->x() + box->width());
    }
    Click(group);
    ASSERT_TRUE(WaitUntil([&] { return !group->property("checked").toBool(); }));

    QQuickItem* save = Find(view.get(), "AccessSaveButton");
    EXPECT_EQ(Text(save), u"Save");
    Click(save);
    ASSERT_TRUE(WaitUntil([&] { return Text(save) == u"Confirm"; }));
    EXPECT_TRUE(Find(view.get(), "AccessLossBox")->isVisible());
    EXPECT_TRUE(Text(Find(view.get(), "AccessLossBox")).contains(u"will lose access"));
    // The reference taken at the start still points into the double's state, so this reads what
    // the server holds now: the computer is still in the group.
    EXPECT_TRUE(access.value(u"groups").toArray()[0].toObject().value(u"deviceIds").toArray().size() == 1)
        << "the preview changed nothing";

    Click(save);
    ASSERT_TRUE(WaitUntil([&] { return Find(view.get(), "AccessSavedBox")->isVisible(); }));
    EXPECT_EQ(Text(save), u"Save");
    EXPECT_FALSE(Find(view.get(), "AccessLossBox")->isVisible());
    EXPECT_TRUE(server()
                    .State()
                    .DeviceAccess.value(u"groups")
                    .toArray()[0]
                    .toObject()
                    .value(u"deviceIds")
                    .toArray()
                    .isEmpty());
}

} // namespace
} // namespace Kestova::Testing::Devices
