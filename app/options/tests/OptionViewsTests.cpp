// The option blocks in a real window, bound to real page models over option files in a temporary folder.
#include "app/options/AppearanceOptionsViewModel.h"
#include "app/options/CameraOptionsViewModel.h"
#include "app/options/LanguageOptionsViewModel.h"
#include "app/options/OptionsViewModel.h"
#include "app/options/ScreenOptionsViewModel.h"

#include "ViewTestFixture.h"

#include "localization/CurrentLanguage.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Tarnivex::App;
using namespace Tarnivex::Contracts;
using Tarnivex::Media::Video::CameraDevice;

namespace {

// Loads a QML window with the five option views and checks the whole path from a control to its
// page model and on to the option file. The models are locals of the test and are handed to the
// window as initial properties. The test then finds controls by object name, triggers their
// signals as a user's action would, and reads back files and visible state. This camera service
// reports support but lists nothing, so a stored camera appears as unplugged.
class NoCameraHere final : public CameraService {
public:
    bool IsSupported() const override { return true; }
    std::vector<CameraDevice> List() const override { return {}; }
    void Prefer(const QString&) override {}
};

// Returns an empty array for a missing file, so a comparison with the expected content simply
// fails.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class OptionViewsTest : public Kestova::Testing::App::ViewTestFixture {
protected:
    // Only builds the path; the test creates the folder itself before writing into it.
    QString Path(const char* name) const { return dir.path() + "/Tarnivex/" + QString::fromLatin1(name); }

    // Searches all descendants by objectName and returns null when none matches, so renaming a
    // control in a view has to be followed here. It can be used only once window is set.
    QQuickItem* Find(const char* name) const
    {
        return window->findChild<QQuickItem*>(QString::fromLatin1(name));
    }

    QTemporaryDir dir;
    // Not owned: it points to the object held by root and is no longer valid once root is reset.
    QQuickWindow* window = nullptr;
};

TEST_F(OptionViewsTest, TheBlocksShowAndChangeTheirOptions)
{
    // Needed because the camera file below is written directly, and QFile does not create missing
    // folders.
    QDir().mkpath(dir.path() + "/Tarnivex");
    {
        // The inner scope closes the file and so flushes it before the camera page loads it.
        QFile camera(Path("camera.json"));
        ASSERT_TRUE(camera.open(QIODevice::WriteOnly));
        camera.write(R"({"id":"usb-cam","name":"USB Camera"})");
    }
    Tarnivex::Localization::FixedEnvironment environment({}, dir.path());
    Tarnivex::Localization::ConsoleLanguage consoleLanguage(Path("language"), environment);
    // The account accepts each choice at once and a restart is permitted but does nothing, so only
    // the view and the file are under test.
    LanguageOptionsViewModel language(
        &consoleLanguage, [](std::optional<QString>) -> QCoro::Task<> { co_return; }, [] { return true; },
        [] {});
    std::vector<AppearanceOptions> applied;
    AppearanceOptionsViewModel appearance(
        std::make_shared<AppearanceOptionsStore>(Path("appearance.json")),
        [&](const AppearanceOptions& options) { applied.push_back(options); });
    OptionsViewModel sound(std::make_shared<AudioOptionsStore>(Path("audio.json")));
    // Declared before the camera page that receives it, so it is destroyed after that page.
    NoCameraHere cameras;
    CameraOptionsViewModel camera(std::make_shared<CameraOptionsStore>(Path("camera.json")), cameras);
    ScreenOptionsViewModel screens(std::make_shared<ScreenOptionsStore>(Path("screen.json")));

    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import QtQuick.Layouts
import Tarnivex.App
import Tarnivex.Themes
StyledWindow {
    property var language
    property var appearance
    property var sound
    property var camera
    property var screens
    width: 720; height: 1100; visible: true
    ColumnLayout {
        anchors.fill: parent; anchors.margins: 20; spacing: 20
        LanguageOptionsView { vm: language; Layout.fillWidth: true }
        AppearanceOptionsView { vm: appearance; Layout.fillWidth: true }
        SoundOptionsView { vm: sound; Layout.fillWidth: true }
        CameraOptionsView { vm: camera; Layout.fillWidth: true }
        ScreenOptionsView { vm: screens; Layout.fillWidth: true }
        Item { Layout.fillHeight: true }
    }
})",
                      QUrl(QStringLiteral("options.qml")));
    // Sets the models before the bindings are first evaluated, so the views do not start with an
    // undefined vm. The keys must match the properties declared in the QML above.
    root.reset(component.createWithInitialProperties({{"language", QVariant::fromValue(&language)},
                                                      {"appearance", QVariant::fromValue(&appearance)},
                                                      {"sound", QVariant::fromValue(&sound)},
                                                      {"camera", QVariant::fromValue(&camera)},
                                                      {"screens", QVariant::fromValue(&screens)}}));
    // A null root means the QML did not load; the component's error text says why.
    ASSERT_TRUE(root) << component.errorString().toStdString();
    window = qobject_cast<QQuickWindow*>(root.get());
    // The later isVisible() checks depend on the parents being visible too, so the window has to
    // be shown first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 30'000));

    auto* brightness = Find("brightness");
    ASSERT_TRUE(brightness);
    EXPECT_EQ(brightness->property("currentText").toString(), "Same as the system");
    // Emits the signal that a user's pick would emit. Index 2 is Dark, after the system entry and
    // Light.
    QMetaObject::invokeMethod(brightness, "activated", Q_ARG(int, 2));
    EXPECT_EQ(ReadFile(Path("appearance.json")), R"({"family":"Kestova","brightness":"Dark"})");
    ASSERT_EQ(applied.size(), 1u);

    // Index 3 is German: the system entry is 0, English 1 and French 2.
    QMetaObject::invokeMethod(Find("language"), "activated", Q_ARG(int, 3));
    EXPECT_EQ(ReadFile(Path("language")), "de");
    EXPECT_TRUE(Find("restartNow")->isVisible());

    EXPECT_TRUE(Find("linuxDevices")->isVisible());
    EXPECT_FALSE(Find("microphoneAtStart")->property("checked").toBool());
    EXPECT_TRUE(Find("clientSoundAtStart")->property("checked").toBool());
    // Two calls are needed: toggle() changes the checked state, but Qt Quick Controls emits
    // toggled only for user interaction, so the signal is sent by hand to make the view pass the
    // value on.
    QMetaObject::invokeMethod(Find("microphoneAtStart"), "toggle");
    QMetaObject::invokeMethod(Find("microphoneAtStart"), "toggled");
    EXPECT_TRUE(AudioOptionsStore(Path("audio.json")).Load().MicrophoneAtStart());

    // No refresh is awaited: the stored camera shows as unplugged from the start, and an empty
    // listing would not change that.
    EXPECT_EQ(Find("camera")->property("currentText").toString(), "USB Camera (unplugged)");
    EXPECT_TRUE(Find("cameraWarning")->isVisible());

    QMetaObject::invokeMethod(Find("windowPerSupport"), "toggle");
    QMetaObject::invokeMethod(Find("windowPerSupport"), "toggled");
    EXPECT_EQ(ReadFile(Path("screen.json")), R"({"windowPerSupport":true})");

    // Gives the window a moment to draw the changed state before the optional screenshot, which is
    // taken only when the variable names a folder.
    QTest::qWait(50);
    const QString folder = qEnvironmentVariable("KESTOVA_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        window->grabWindow().save(QDir(folder).filePath(QStringLiteral("option-blocks.png")));
    }
    // Destroys the window while the models still exist. The root belongs to the fixture and would
    // otherwise outlive these locals, leaving bindings to destroyed objects.
    root.reset();
}

} // namespace
