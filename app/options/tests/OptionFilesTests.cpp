/*
 * Runs the option stores against real files in temporary folders and pins the default paths, the
 * lenient reading, the exact bytes written and the behaviour when a write fails. WriteFile and
 * ReadFile go around the stores, so reading and writing can each be checked without the other. The
 * last test runs in two processes: it starts itself again as an unprivileged child.
 */
#include "app/options/AppearanceOptionsStore.h"
#include "app/options/AudioOptionsStore.h"
#include "app/options/CameraOptionsStore.h"
#include "app/options/ScreenOptionsStore.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Tarnivex::App;
using namespace Kestova::Testing::App;
using namespace Tarnivex::Contracts;

namespace {

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    // An empty result also stands for a file that cannot be opened.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(OptionFiles, DefaultPathsAreInTheTarnivexFolder)
{
    const Tarnivex::Localization::FixedEnvironment environment({}, "/home/tech1");
    EXPECT_EQ(AppearanceOptionsStore::DefaultFilePath(environment),
              "/home/tech1/.local/share/Tarnivex/appearance.json");
    EXPECT_EQ(AudioOptionsStore::DefaultFilePath(environment),
              "/home/tech1/.local/share/Tarnivex/audio.json");
    EXPECT_EQ(CameraOptionsStore::DefaultFilePath(environment),
              "/home/tech1/.local/share/Tarnivex/camera.json");
    EXPECT_EQ(ScreenOptionsStore::DefaultFilePath(environment),
              "/home/tech1/.local/share/Tarnivex/screen.json");
}

TEST(OptionFiles, AppearanceReadsNamesNumbersAndCase)
{
    struct Case {
        const char* json; // nullptr: no file at all
        ThemeFamily family;
        ThemeBrightness brightness;
    };
    // Names match in any case and with spaces around them, and a number, bare or in quotes, picks
    // by value: 2 is Signal, "3" is Workshop. A member left out takes its own default, but one bad
    // value drops the whole record, so family 9 with Dark gives System, not Dark. Unknown members
    // are skipped.
    const Case cases[] = {
        {nullptr, ThemeFamily::Kestova, ThemeBrightness::System},
        {"{}", ThemeFamily::Kestova, ThemeBrightness::System},
        {R"({"family":"contrast"})", ThemeFamily::Contrast, ThemeBrightness::System},
        {R"({"FAMILY":" Workshop ","Brightness":"DARK"})", ThemeFamily::Workshop, ThemeBrightness::Dark},
        {R"({"family":2,"brightness":1})", ThemeFamily::Signal, ThemeBrightness::Light},
        {R"({"family":"3"})", ThemeFamily::Workshop, ThemeBrightness::System},
        {R"({"family":9,"brightness":"Dark"})", ThemeFamily::Kestova,
         ThemeBrightness::System}, // whole default
        {R"({"family":"Classic","brightness":-1})", ThemeFamily::Kestova, ThemeBrightness::System},
        {R"({"family":"Neon"})", ThemeFamily::Kestova, ThemeBrightness::System},
        {R"({"family":null})", ThemeFamily::Kestova, ThemeBrightness::System},
        {"null", ThemeFamily::Kestova, ThemeBrightness::System},
        {"", ThemeFamily::Kestova, ThemeBrightness::System},
        {R"({"family":"Signal",)", ThemeFamily::Kestova, ThemeBrightness::System},
        {R"({"family":"Classic","extra":[1,2]})", ThemeFamily::Classic, ThemeBrightness::System},
    };
    for (const Case& c : cases) {
        // A new folder for each case keeps one case's file from being read by the next.
        QTemporaryDir dir;
        const QString path = dir.path() + "/appearance.json";
        if (c.json)
            WriteFile(path, c.json);
        const AppearanceOptions options = AppearanceOptionsStore(path).Load();
        EXPECT_EQ(options.Family(), c.family) << (c.json ? c.json : "(no file)");
        EXPECT_EQ(options.Brightness(), c.brightness) << (c.json ? c.json : "(no file)");
        // Can fail only for the case without a file: there Load must not have created one.
        EXPECT_FALSE(QFile::exists(path) && !c.json) << "loading never writes";
    }
}

TEST(OptionFiles, MissingMembersTakeTheirDefaults)
{
    QTemporaryDir dir;
    const QString audio = dir.path() + "/audio.json";
    WriteFile(audio, R"({"outputId":"alsa.1","MicrophoneAtStart":true})");
    // The file names only two members; clientSoundAtStart still comes out true, which is its
    // default.
    EXPECT_EQ(AudioOptionsStore(audio).Load(),
              AudioOptions("alsa.1", QString(), QString(), QString(), true, true));
    // QString compares null and empty as equal, so the comparison above would not notice an empty
    // name.
    EXPECT_TRUE(AudioOptionsStore(audio).Load().OutputName().isNull());

    const QString screen = dir.path() + "/screen.json";
    WriteFile(screen, R"({"placement":0,"WindowPerSupport":true})");
    EXPECT_EQ(ScreenOptionsStore(screen).Load().Placement(), ScreenPlacement::Window);

    const QString camera = dir.path() + "/camera.json";
    WriteFile(camera, R"({"id":42})"); // a value of the wrong kind
    EXPECT_EQ(CameraOptionsStore(camera).Load(), CameraOptions::Default());
    // The path is the folder itself, so opening it fails and Load gives the default.
    EXPECT_EQ(CameraOptionsStore(dir.path()).Load(), CameraOptions::Default()) << "a folder is no file";
}

TEST(OptionFiles, SaveWritesEveryMemberInOrderAndLeavesNoTemporaryFile)
{
    QTemporaryDir dir;
    // Not created here: Save has to make the folder before it can write.
    const QString folder = dir.path() + "/Tarnivex";
    const AudioOptionsStore audio(folder + "/audio.json");
    audio.Save(AudioOptions::Default());
    // Null strings are written as JSON null, and the order of the members counts because the text
    // is compared byte for byte.
    EXPECT_EQ(
        ReadFile(folder + "/audio.json"),
        R"({"outputId":null,"outputName":null,"inputId":null,"inputName":null,"microphoneAtStart":false,"clientSoundAtStart":true})");
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0)
        << "the per-user folder is created private";

    ScreenOptionsStore(folder + "/screen.json").Save(ScreenOptions(true));
    EXPECT_EQ(ReadFile(folder + "/screen.json"), R"({"windowPerSupport":true})");

    const AppearanceOptionsStore appearance(folder + "/appearance.json");
    appearance.Save(AppearanceOptions(ThemeFamily::Contrast, ThemeBrightness::Dark));
    EXPECT_EQ(ReadFile(folder + "/appearance.json"), R"({"family":"Contrast","brightness":"Dark"})");
    EXPECT_EQ(appearance.Load(), AppearanceOptions(ThemeFamily::Contrast, ThemeBrightness::Dark));

    QStringList names = QDir(folder).entryList(QDir::Files);
    names.sort();
    // A visible leftover from replacing a file would be a further name in this list.
    EXPECT_EQ(names, QStringList({"appearance.json", "audio.json", "screen.json"}));
}

TEST(OptionFiles, SaveIntoAReadOnlyFolderKeepsTheOldFile)
{
    // The parent prepares the folder and checks the result; the child, started with this test's
    // own name, does the load and the save. A privileged user could write despite the permission
    // bits, which is why the save runs in the child.
    if (!IsUnprivilegedChild()) {
        QTemporaryDir dir;
        const QString folder = OpenFolder(dir) + "/Tarnivex";
        QDir().mkpath(folder);
        WriteFile(folder + "/audio.json", R"({"outputId":"old"})");
        QFile::setPermissions(folder + "/audio.json",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        // Set last, since an ordinary user could not create the file once the folder has lost its
        // write permission.
        QFile::setPermissions(folder,
                              QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        const ChildResult child = RunUnprivileged("OptionFiles.SaveIntoAReadOnlyFolderKeepsTheOldFile",
                                                  {"KESTOVA_TEST_FOLDER=" + folder});
        EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
        EXPECT_EQ(ReadFile(folder + "/audio.json"), R"({"outputId":"old"})");
        return;
    }
    const QString folder = qEnvironmentVariable("KESTOVA_TEST_FOLDER");
    const AudioOptionsStore store(folder + "/audio.json");
    EXPECT_EQ(store.Load().OutputId(), "old") << "readable, though not writable";
    // In place before Save, so that its trace line is caught.
    const TraceCapture capture;
    store.Save(AudioOptions("new", "New device"));
    const QStringList lines = TraceCapture::Lines();
    ASSERT_EQ(lines.size(), 1);
    // The store's own prefix comes first; the wording of the system error after it is left open.
    EXPECT_TRUE(lines[0].startsWith("Choix du son non enregistré : ")) << lines[0].toStdString();
    EXPECT_EQ(store.Load().OutputId(), "old");
}
