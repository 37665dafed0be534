/*
 * Checks how the console puts itself in the Linux desktop menu: the quoting of its command, the
 * extraction mode, the entry's text, and the installing of entry and icon. The text checks call
 * pure functions and compare strings. The install checks run against a throwaway home folder, with
 * a FixedEnvironment in place of the real variables, then read back the files Install left and the
 * error log. Install takes its input from that environment at each call, so a test changes a
 * variable, calls again and compares.
 */
#include "app/shell/ErrorLog.h"
#include "app/shell/LinuxDesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using Tarnivex::App::ErrorLog;
using Tarnivex::App::LinuxDesktopEntry;
using Tarnivex::Localization::FixedEnvironment;

namespace {

// A file that cannot be opened reads as empty, so a content check on a missing file fails with an
// ordinary mismatch.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the missing parent folders and leaves an empty file, truncating one already there. A
// failed ASSERT leaves only this helper; the calling test goes on.
void Touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// Modification time to the nanosecond, and the inode: a rewrite changes one or the other.
std::pair<timespec, ino_t> Stamp(const QString& path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return {info.st_mtim, info.st_ino};
}

// Member order matters: each path is built from the ones declared above it, and the folder,
// declared first, is deleted last. The AppImage's name holds a space, so installs meet a path that
// needs quoting.
struct Desktop {
    QTemporaryDir dir;
    QString home = dir.path() + "/home";
    QString appImage = dir.path() + "/apps/Kestova Console.AppImage";
    QString entry = home + "/.local/share/applications/kestova-console.desktop";
    QString icon = home + "/.local/share/icons/hicolor/256x256/apps/kestova-console.png";
    QString log = dir.path() + "/errors.log";
    FixedEnvironment environment{{}, home};
};

} // namespace

TEST(LinuxDesktopEntry, QuotesTheExecArgument)
{
    EXPECT_EQ(LinuxDesktopEntry::Quote("/opt/Kestova Console.AppImage"), "\"/opt/Kestova Console.AppImage\"");
    // Quote, dollar, backtick and backslash each gain a backslash, while the percent sign is
    // doubled because a single one starts a field code in an Exec line.
    EXPECT_EQ(LinuxDesktopEntry::Quote(R"(/a"b$c`d\e%f)"), R"("/a\"b\$c\`d\\e%%f")");
}

TEST(LinuxDesktopEntry, ExtractionModeFollowsTheLastFolderOfAppDir)
{
    struct Case {
        const char* appDir; // nullptr: unset
        bool extracted;
    };
    // Trailing slashes are skipped, the prefix is case-sensitive, and only the last folder counts:
    // /appimage_extracted_x/usr ends in usr, so it is not extracted.
    for (const Case c :
         {Case{nullptr, false}, Case{"", false}, Case{"/tmp/appimage_extracted_abc", true},
          Case{"/tmp/appimage_extracted_abc///", true}, Case{"/tmp/.mount_Kestov", false},
          Case{"/tmp/Appimage_extracted_abc", false}, Case{"/appimage_extracted_x/usr", false}}) {
        FixedEnvironment environment;
        if (c.appDir)
            environment.Set("APPDIR", c.appDir);
        EXPECT_EQ(LinuxDesktopEntry::IsExtracted(environment), c.extracted)
            << (c.appDir ? c.appDir : "(unset)");
    }
    // KeepExtractionMode reads the environment it is given but sets the variable in the real
    // process. Clearing it first proves the call set it; clearing it afterwards keeps it from
    // later tests.
    qunsetenv("APPIMAGE_EXTRACT_AND_RUN");
    LinuxDesktopEntry::KeepExtractionMode(FixedEnvironment({{"APPDIR", "/tmp/appimage_extracted_1/"}}, "/"));
    EXPECT_EQ(qgetenv("APPIMAGE_EXTRACT_AND_RUN"), "1");
    qunsetenv("APPIMAGE_EXTRACT_AND_RUN");
}

TEST(LinuxDesktopEntry, EntryLaunchesTheAppImageAndGroupsByWindowClass)
{
    const QString text = LinuxDesktopEntry::EntryText("/opt/K $1.AppImage", true);
    const QStringList lines = text.split(u'\n');
    ASSERT_EQ(lines.size(), 18) << text.toStdString(); // 17 lines, each ended by a line feed
    EXPECT_EQ(lines[0], "[Desktop Entry]");
    EXPECT_EQ(lines[1], "Type=Application");
    EXPECT_EQ(lines[2], "Name=Kestova Console");
    EXPECT_EQ(lines[3], "GenericName=Remote support");
    EXPECT_TRUE(lines[4].startsWith("GenericName[fr]="));
    EXPECT_TRUE(lines[5].startsWith("GenericName[de]="));
    EXPECT_TRUE(lines[6].startsWith("GenericName[it]="));
    EXPECT_EQ(lines[7], "Comment=Kestova technician application: remote support for your customers");
    EXPECT_TRUE(lines[8].startsWith("Comment[fr]="));
    // Exec is a command line, so its path is quoted and the dollar escaped; TryExec below holds
    // the bare path.
    EXPECT_EQ(lines[11], "Exec=env APPIMAGE_EXTRACT_AND_RUN=1 \"/opt/K \\$1.AppImage\"");
    EXPECT_EQ(lines[12], "TryExec=/opt/K $1.AppImage");
    EXPECT_EQ(lines.mid(13),
              QStringList({"Icon=kestova-console", "Terminal=false", "Categories=Network;RemoteAccess;",
                           "StartupWMClass=kestova-console", ""}));
    // The leading line feed ties the match to the start of a line, so the TryExec line cannot
    // satisfy it.
    EXPECT_TRUE(LinuxDesktopEntry::EntryText("/a", false).contains("\nExec=\"/a\"\n"));
}

TEST(LinuxDesktopEntry, InstallWritesOnlyWhatChanged)
{
    Desktop d;
    d.environment.Set("XDG_DATA_HOME", ""); // empty: the home folder's .local/share
    const ErrorLog log(d.log);

    LinuxDesktopEntry::Install(log, d.environment);
    EXPECT_FALSE(QFile::exists(d.entry)) << "no AppImage, no entry";

    Touch(d.appImage);
    d.environment.Set("APPIMAGE", d.appImage);
    LinuxDesktopEntry::Install(log, d.environment);
    EXPECT_TRUE(ReadFile(d.entry).contains("TryExec=" + d.appImage.toUtf8() + "\n"));
    EXPECT_EQ(ReadFile(d.icon), LinuxDesktopEntry::IconBytes());
    // Two empty arrays would also pass the comparison above; the PNG signature shows that there
    // really is an image.
    EXPECT_TRUE(ReadFile(d.icon).startsWith("\x89PNG"));
    const auto entryStamp = Stamp(d.entry);
    const auto iconStamp = Stamp(d.icon);

    // Same environment as the call before, so both files must stay untouched.
    LinuxDesktopEntry::Install(log, d.environment);
    EXPECT_EQ(Stamp(d.entry).second, entryStamp.second);
    EXPECT_EQ(Stamp(d.entry).first.tv_nsec, entryStamp.first.tv_nsec);
    EXPECT_EQ(Stamp(d.icon).second, iconStamp.second);

    const QString moved = d.dir.path() + "/elsewhere/Kestova.AppImage";
    Touch(moved);
    d.environment.Set("APPIMAGE", moved);
    LinuxDesktopEntry::Install(log, d.environment);
    EXPECT_TRUE(ReadFile(d.entry).contains("TryExec=" + moved.toUtf8() + "\n"));
    EXPECT_FALSE(QFile::exists(d.entry + ".tmp"));
    // Checked after all four installs, so running without an AppImage does not count as an error
    // either.
    EXPECT_FALSE(QFile::exists(d.log)) << "nothing went wrong";
}

TEST(LinuxDesktopEntry, FailuresGoToTheErrorLog)
{
    Desktop d;
    const ErrorLog log(d.log);
    // A path with a line feed would add lines of its own to the entry.
    const QString sneaky = d.dir.path() + "/a\nExec=evil.AppImage";
    // The file really exists, so it is the line feed in its name that gets it refused, not a
    // missing AppImage.
    Touch(sneaky);
    d.environment.Set("APPIMAGE", sneaky);
    LinuxDesktopEntry::Install(log, d.environment);
    EXPECT_FALSE(QFile::exists(d.entry));
    EXPECT_TRUE(ReadFile(d.log).contains("[menu des applications]"));

    // A data home that cannot hold folders (a file stands in its place).
    QFile::remove(d.log);
    Touch(d.appImage);
    // A plain file where the data home should be makes creating folders below it fail. The
    // AppImage path is valid again, leaving this as the only cause.
    Touch(d.dir.path() + "/data");
    d.environment.Set("APPIMAGE", d.appImage);
    d.environment.Set("XDG_DATA_HOME", d.dir.path() + "/data");
    LinuxDesktopEntry::Install(log, d.environment);
    EXPECT_TRUE(ReadFile(d.log).contains("[menu des applications] std::system_error"));
}
