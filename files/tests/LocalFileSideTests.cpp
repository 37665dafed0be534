/*
 * Checks listing, walking, creating, renaming, moving and deleting on real files in temporary
 * folders, and compares refusals by their error code. Three tests need other mounts or another
 * user, so they have two branches: the first run prepares folders, sets an environment variable
 * and starts the same program with a filter on the same test. The second run finds the variable,
 * does the checks and returns, and its exit code carries the verdict back. Those tests need a
 * first run with root's privileges. One test swaps a static function of LocalFileSide and puts it
 * back when it ends.
 */
#include "files/sides/LocalFileSide.h"

#include "AwaitTask.h"
#include "ChildProcess.h"
#include "TestFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace Kestova::Testing::Files {
namespace {

using Tarnivex::Files::FolderEntry;
using Tarnivex::Files::FolderListing;
using Tarnivex::Files::LocalFileSide;

// A file that cannot be opened reads as empty, just like an empty one, so a comparison proves that
// the file exists only when the expected bytes are not empty.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Makes the parent folders too, so a test can name a deep path at once, and truncates a file that
// is already there. A failed ASSERT leaves only this helper: the calling test goes on and fails at
// its own checks.
void Touch(const QString& path, const QByteArray& bytes = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Keeps the order of the entries, so comparing the result with a list checks the sorting as well
// as the contents.
QStringList Names(const FolderListing& listing)
{
    QStringList names;
    for (const FolderEntry& entry : listing.Entries) {
        names.append(entry.Name);
    }
    return names;
}

// Success gives nullopt, so comparing with an expected code fails both when the operation went
// through and when it was refused for another reason.
std::optional<QString> Code(const Tarnivex::Files::FileOperationResult& result)
{
    return result.Error ? std::optional(result.Error->Code()) : std::nullopt;
}

TEST(LocalFileSideTest, ListsFoldersFirstInTextOrderWithHiddenEntriesAndLinks)
{
    TestFolder dir;
    for (const char* name : {"b", "A", "c"}) {
        QDir(dir.path()).mkdir(name);
    }
    Touch(dir.filePath("Z.txt"), "12345");
    Touch(dir.filePath("a.txt"));
    Touch(dir.filePath(".hidden"));
    // A relative target is resolved from the folder that holds the link: "to-c" leads to the
    // folder "c" beside it, while "dangling" leads to nothing.
    ASSERT_EQ(::symlink("c", QFile::encodeName(dir.filePath("to-c")).constData()), 0);
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(dir.filePath("dangling")).constData()), 0);

    LocalFileSide side;
    const FolderListing listing = Await(side.ListAsync(dir.path()));
    ASSERT_FALSE(listing.Error);
    EXPECT_EQ(listing.Folder, dir.path());
    // Letter case does not count in the order: by byte value "Z.txt" would come before "a.txt".
    // The link to a folder stands among the folders, the dangling one among the files. The
    // positions 6 and 7 used below follow from this list.
    EXPECT_EQ(Names(listing), (QStringList{"A", "b", "c", "to-c", ".hidden", "a.txt", "dangling", "Z.txt"}));
    const FolderEntry& dangling = listing.Entries.at(6);
    EXPECT_TRUE(dangling.IsFile);
    EXPECT_EQ(dangling.Size, 0);
    EXPECT_EQ(listing.Entries.at(7).Size, 5);
    EXPECT_TRUE(listing.Entries.at(7).Modified);

    // A path that does not exist and a path that is a plain file fail alike, and the failed
    // listing still says which path was asked for.
    for (const QString& path : {dir.filePath("missing"), dir.filePath("a.txt")}) {
        const FolderListing failed = Await(side.ListAsync(path));
        ASSERT_TRUE(failed.Error);
        EXPECT_EQ(failed.Error->Code(), "folder_unreadable");
        EXPECT_EQ(failed.Folder, path);
        EXPECT_TRUE(failed.Entries.isEmpty());
    }
}

// The roots are the user's main folders and the drives mounted on "/", under /media/ or /mnt/; whatever this
// machine has, the test program runs again in a mount namespace of its own with a drive on /mnt/usb, a
// system mount on /boot, and a home folder of its own that has a desktop.
TEST(LocalFileSideTest, RootsHoldTheHomeOnceAndTheMountedRoot)
{
    // Set only for the second run, which has the mounts in place; without it the test goes on to
    // the preparation further down.
    const QByteArray handed = qgetenv("KESTOVA_ROOTS_HOME");
    if (!handed.isEmpty()) {
        const QString home = QString::fromLocal8Bit(handed);
        const FolderListing roots = LocalFileSide::Roots();
        QStringList paths;
        for (const FolderEntry& entry : roots.Entries) {
            paths.append(entry.Path);
        }
        // Counting, rather than asking whether the path is there, also catches a home folder that
        // is listed twice.
        EXPECT_EQ(paths.count(home), 1) << paths.join(", ").toStdString();
        for (const QString& path : {home + "/Desktop", home + "/Documents", home + "/Downloads", QString("/"),
                                    QString("/mnt/usb")}) {
            EXPECT_EQ(paths.count(path), 1) << path.toStdString() << " in " << paths.join(", ").toStdString();
        }
        // Both are mount points in the second run, yet neither is a root: /boot lies outside the
        // places for drives, and /mnt is only the parent of one.
        EXPECT_FALSE(paths.contains("/boot"));
        EXPECT_FALSE(paths.contains("/mnt"));
        // The roots are not the contents of one folder, so the listing names none.
        EXPECT_FALSE(roots.Folder);
        return;
    }
    ASSERT_EQ(::geteuid(), 0u) << "the mounts need the privilege";
    // The drive is the test program's folder seen again: on a disk, where temporary folders may be tmpfs,
    // which is never a drive.
    const QString drive = QFileInfo(QFileInfo("/proc/self/exe").canonicalFilePath()).absolutePath();
    TestFolder home;
    for (const char* folder : {"Desktop", "Documents", "Downloads"}) {
        ASSERT_TRUE(QDir().mkpath(home.filePath(folder)));
    }
    TestProcess child;
    // Shows the second run's messages in this run's output; the exit code alone would not say
    // which check failed.
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KESTOVA_ROOTS_HOME", home.path());
    environment.insert("HOME", home.path());
    // Linux desktops can keep the places of Desktop, Documents and Downloads in a file in the
    // configuration folder. Pointing that folder into the new home keeps the calling user's
    // settings from leading elsewhere.
    environment.insert("XDG_CONFIG_HOME", home.filePath(".config"));
    child.setProcessEnvironment(environment);
    // Private propagation keeps the mounts out of the rest of the system. In the script $0 is the
    // drive, $1 the test program and $2 its filter. The tmpfs goes on /mnt first, so that mkdir
    // makes "usb" there and not in the machine's real /mnt. A step that fails ends the chain with
    // its own exit code, and exec makes the test program's exit code the one seen here.
    child.start("unshare",
                {"--mount", "--propagation", "private", "sh", "-c",
                 "mount --bind \"$0\" /boot && mount -t tmpfs kestova-roots /mnt && mkdir /mnt/usb && "
                 "mount --bind \"$0\" /mnt/usb && exec \"$1\" \"$2\"",
                 drive, QFileInfo("/proc/self/exe").canonicalFilePath(),
                 "--gtest_filter=LocalFileSideTest.RootsHoldTheHomeOnceAndTheMountedRoot"});
    ASSERT_TRUE(child.waitForFinished(120'000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    // The filter above repeats this test's name, so rename both together: by default a filter that
    // matches no test also ends with exit code 0, and this check would pass without having tested
    // anything. The same holds for the other tests that start themselves again.
    EXPECT_EQ(child.exitCode(), 0);
}

TEST(LocalFileSideTest, WalkSkipsLinksAndNamesEntriesBelowTheFolder)
{
    TestFolder dir;
    Touch(dir.filePath("top/sub/inner/report.txt"));
    Touch(dir.filePath("top/.hidden"));
    Touch(dir.filePath("outside/secret"));
    // If the walk followed this link, "link/secret" would turn up among the names; the link itself
    // is not listed either.
    ASSERT_EQ(::symlink(QFile::encodeName(dir.filePath("outside")).constData(),
                        QFile::encodeName(dir.filePath("top/link")).constData()),
              0);
    // The slash at the end is there to show that the walk reports its folder without it.
    const FolderListing walk = LocalFileSide::Walk(dir.filePath("top") + "/", {});
    ASSERT_FALSE(walk.Error);
    EXPECT_EQ(walk.Folder, dir.filePath("top"));
    QStringList names = Names(walk);
    // A folder comes before what it holds, so a reader can create entries in the order given. The
    // order among siblings is left open, which is why the names are sorted before the full
    // comparison.
    EXPECT_TRUE(names.indexOf("sub") < names.indexOf("sub/inner"));
    EXPECT_TRUE(names.indexOf("sub/inner") < names.indexOf("sub/inner/report.txt"));
    names.sort();
    EXPECT_EQ(names, (QStringList{".hidden", "sub", "sub/inner", "sub/inner/report.txt"}));
}

TEST(LocalFileSideTest, WalkHoldsAtMostFiftyThousandEntries)
{
    TestFolder dir;
    const QString root = dir.filePath("many");
    QDir().mkpath(root + "/deep");
    // The folder "deep" is an entry too: 49,999 files and that folder make exactly 50,000. Odd
    // numbers go into "deep" and even ones beside it, so the limit is tested across folders and
    // not within one.
    for (int i = 0; i < LocalFileSide::MaxWalkEntries - 1; ++i) {
        QFile(root + (i % 2 ? "/deep/" : "/") + QString::number(i)).open(QIODevice::WriteOnly);
    }
    const FolderListing full = LocalFileSide::Walk(root, {});
    ASSERT_FALSE(full.Error);
    EXPECT_EQ(full.Entries.size(), LocalFileSide::MaxWalkEntries);

    // Entry 50,001 turns the whole walk into an error that carries the limit as its argument; the
    // entries found so far are not handed out as a shortened result.
    QFile(root + "/deep/one-more").open(QIODevice::WriteOnly);
    const FolderListing over = LocalFileSide::Walk(root, {});
    ASSERT_TRUE(over.Error);
    EXPECT_EQ(over.Error->Code(), "folder_too_large");
    ASSERT_TRUE(over.Error->Args());
    EXPECT_EQ(*over.Error->Args(), QStringList{"50000"});
    EXPECT_TRUE(over.Entries.isEmpty());
}

// The folder "locked" of the tree cannot be opened by an unprivileged user: the test program runs again
// as nobody on a tree that the first run made and handed over.
TEST(LocalFileSideTest, AnUnreadableFolderIsAnErrorNotAnEmptyFolder)
{
    const QByteArray handed = qgetenv("KESTOVA_LOCKED_TREE");
    if (!handed.isEmpty()) {
        const QString top = QString::fromLocal8Bit(handed);
        const FolderListing listing = LocalFileSide::List(top + "/locked");
        ASSERT_TRUE(listing.Error);
        EXPECT_EQ(listing.Error->Code(), "folder_unreadable");
        // A readable folder beside the locked one still lists, so the errors come from the
        // folders' modes and not from the tree being out of reach.
        EXPECT_EQ(Names(LocalFileSide::List(top + "/open")), QStringList{"file"});
        // Its names can be read but not looked at: no listing either, not an empty folder.
        const FolderListing searchless = LocalFileSide::List(top + "/searchless");
        ASSERT_TRUE(searchless.Error);
        EXPECT_EQ(searchless.Error->Code(), "folder_unreadable");
        // One unreadable folder fails the whole walk. Which of the two is met first is not fixed,
        // so either name is accepted below.
        const FolderListing walk = LocalFileSide::Walk(top, {});
        ASSERT_TRUE(walk.Error);
        EXPECT_EQ(walk.Error->Code(), "folder_unreadable");
        EXPECT_TRUE(walk.Entries.isEmpty());
        EXPECT_TRUE(walk.Folder == top + "/locked" || walk.Folder == top + "/searchless")
            << "the walk names the folder it could not read: " << walk.Folder.value_or("").toStdString();
        return;
    }
    ASSERT_EQ(::getuid(), 0u) << "the tree is handed to nobody";
    TestFolder dir;
    const QString top = dir.filePath("top");
    Touch(top + "/locked/file");
    Touch(top + "/open/file");
    Touch(top + "/searchless/file");
    for (const QString& path : {top, top + "/open", top + "/open/file", top + "/locked", top + "/locked/file",
                                top + "/searchless", top + "/searchless/file"}) {
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    }
    // The temporary folder itself still belongs to the first run's user, and nobody needs search
    // permission on it to reach the tree inside.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    // Mode 0 shuts out even the owner. Mode 0444 on "searchless" grants reading without searching:
    // the name "file" can be read, but looking up its size or type fails.
    ASSERT_EQ(::chmod(QFile::encodeName(top + "/locked").constData(), 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(top + "/searchless").constData(), 0444), 0);
    TestProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KESTOVA_LOCKED_TREE", top);
    child.setProcessEnvironment(environment);
    child.start("setpriv",
                AsNobody(QFileInfo("/proc/self/exe").canonicalFilePath(),
                         {"--gtest_filter=LocalFileSideTest.AnUnreadableFolderIsAnErrorNotAnEmptyFolder"}));
    ASSERT_TRUE(child.waitForFinished(120'000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
}

// A move onto another file system is a copy that never replaces, then the removal of the source: the test
// program runs again in a mount namespace of its own, with a tmpfs mounted on a folder it was handed.
TEST(LocalFileSideTest, AMoveAcrossFileSystemsCopiesSyncsLinksAndRemoves)
{
    const QByteArray handed = qgetenv("KESTOVA_OTHER_FILE_SYSTEM");
    if (!handed.isEmpty()) {
        const QString other = QString::fromLocal8Bit(handed);
        const QDir dir(QString::fromLocal8Bit(qgetenv("KESTOVA_MOVE_SOURCE")));
        Touch(dir.filePath("tree/sub/data.bin"), QByteArray(300'000, 'k'));
        Touch(dir.filePath("tree/top.txt"), "top");
        ASSERT_EQ(::symlink("top.txt", QFile::encodeName(dir.filePath("tree/link")).constData()), 0);
        // The same name with different contents on the two sides, so that the checks after the
        // refused move can tell which file survived where.
        Touch(dir.filePath("single.txt"), "new");
        Touch(other + "/single.txt", "old");
        // A read-only folder takes its mode once its contents are in (this run is not privileged, so
        // permissions apply). Its own contents cannot be removed from it afterwards: the move fails there,
        // with the copy whole.
        EXPECT_NE(::geteuid(), 0u);
        Touch(dir.filePath("sealed/inside.txt"), "inside");
        // Without the write bit its owner can still read the folder, so it can be copied, but
        // cannot remove "inside.txt" from it.
        ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath("sealed")).constData(), 0555), 0);
        EXPECT_EQ(Code(LocalFileSide::Move(dir.filePath("sealed"), other)), "file_operation_failed");
        EXPECT_EQ(ReadFile(other + "/sealed/inside.txt"), "inside");
        EXPECT_EQ(ReadFile(dir.filePath("sealed/inside.txt")), "inside");
        struct stat sealed {};
        ASSERT_EQ(::stat(QFile::encodeName(other + "/sealed").constData(), &sealed), 0);
        // The mask drops the bits for the file type and leaves the permissions, which must equal
        // those of the source folder.
        EXPECT_EQ(sealed.st_mode & 07777, 0555u);
        ::chmod(QFile::encodeName(other + "/sealed").constData(), 0755);
        ::chmod(QFile::encodeName(dir.filePath("sealed")).constData(), 0755);

        EXPECT_EQ(LocalFileSide::Move(dir.filePath("tree"), other).Path, other + "/tree");
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("tree")));
        EXPECT_EQ(ReadFile(other + "/tree/sub/data.bin"), QByteArray(300'000, 'k'));
        EXPECT_EQ(ReadFile(other + "/tree/top.txt"), "top");
        // The link was made with the relative text "top.txt", and Qt reports its target as an
        // absolute path. A target inside the new tree shows that the link was copied as a link,
        // with its text unchanged.
        EXPECT_EQ(QFileInfo(other + "/tree/link").symLinkTarget(), other + "/tree/top.txt");

        EXPECT_EQ(Code(LocalFileSide::Move(dir.filePath("single.txt"), other)), "file_name_taken");
        EXPECT_EQ(ReadFile(other + "/single.txt"), "old");
        EXPECT_EQ(ReadFile(dir.filePath("single.txt")), "new");
        // Hidden entries are included so that a partial copy under a temporary name would show up.
        // "sealed" is expected here, since its copy stayed when the removal of its source failed.
        EXPECT_EQ(QDir(other).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{"sealed", "single.txt", "tree"}))
            << "nothing of the refused copy is left";
        return;
    }
    TestFolder mountPoint;
    TestFolder source;
    // The second run works as nobody and has to create entries in this folder and remove them
    // again.
    ASSERT_EQ(::chmod(QFile::encodeName(source.path()).constData(), 0777), 0);
    TestProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The same folder is also $0 of the script below, where the tmpfs is mounted. The two must
    // agree, or source and target could lie on one file system and no copy would be needed. The
    // remaining arguments reach setpriv as "$@".
    environment.insert("KESTOVA_OTHER_FILE_SYSTEM", mountPoint.path());
    environment.insert("KESTOVA_MOVE_SOURCE", source.path());
    child.setProcessEnvironment(environment);
    // Mounting needs the privilege; the move itself runs as nobody, to whom permissions apply.
    child.start(
        "unshare",
        QStringList{"--mount", "--propagation", "private", "sh", "-c",
                    "mount -t tmpfs -o mode=1777 kestova-move \"$0\" && exec setpriv \"$@\"",
                    mountPoint.path()} +
            AsNobody(QFileInfo("/proc/self/exe").canonicalFilePath(),
                     {"--gtest_filter=LocalFileSideTest.AMoveAcrossFileSystemsCopiesSyncsLinksAndRemoves"}));
    ASSERT_TRUE(child.waitForFinished(120'000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
}

TEST(LocalFileSideTest, NamesAreCheckedBeforeAnythingChanges)
{
    TestFolder dir;
    // The blank name is refused because trimming leaves nothing of it. The backslash is refused
    // although Linux allows it in names. The zero character is appended separately, since a string
    // literal would end at it.
    for (const QString& name : {QString(), QString("   "), QString("."), QString(".."), QString("a/b"),
                                QString("a\\b"), QString("a") + QChar(u'\0')}) {
        EXPECT_EQ(Code(LocalFileSide::CreateFolder(dir.path(), name)), "file_name_invalid")
            << name.toStdString();
    }
    // Spaces around a name are cut off before the folder is made, and the returned path holds the
    // trimmed name.
    const auto made = LocalFileSide::CreateFolder(dir.path(), "  New folder  ");
    EXPECT_EQ(made.Path, dir.filePath("New folder"));
    EXPECT_TRUE(QFileInfo(dir.filePath("New folder")).isDir());
    // A plain file takes the name as well, even though a folder is asked for.
    Touch(dir.filePath("taken"));
    EXPECT_EQ(Code(LocalFileSide::CreateFolder(dir.path(), "taken")), "file_name_taken");
}

TEST(LocalFileSideTest, RenamesAndMovesNeverReplace)
{
    TestFolder dir;
    Touch(dir.filePath("Report.txt"), "report");
    Touch(dir.filePath("other.txt"), "other");
    EXPECT_EQ(LocalFileSide::Rename(dir.filePath("Report.txt"), "report.txt").Path,
              dir.filePath("report.txt"));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("report.txt")));
    EXPECT_EQ(Code(LocalFileSide::Rename(dir.filePath("report.txt"), "other.txt")), "file_name_taken");
    // Two names that differ in case are two entries on this file system: no case-only rename onto the other.
    Touch(dir.filePath("Other.txt"), "Other");
    EXPECT_EQ(Code(LocalFileSide::Rename(dir.filePath("Other.txt"), "other.txt")), "file_name_taken");
    EXPECT_EQ(ReadFile(dir.filePath("other.txt")), "other");
    EXPECT_EQ(Code(LocalFileSide::Rename(dir.filePath("gone"), "x")), "entry_not_changeable");

    // The text "a/bc" begins with "a/b" but is not inside it. A check that compared bare prefixes
    // would refuse the last move below, which has to succeed; its source also ends in a slash and
    // must still arrive as "b".
    QDir().mkpath(dir.filePath("a/b/c"));
    QDir().mkpath(dir.filePath("a/bc"));
    EXPECT_EQ(Code(LocalFileSide::Move(dir.filePath("a/b"), dir.filePath("a/b"))), "move_into_itself");
    EXPECT_EQ(Code(LocalFileSide::Move(dir.filePath("a/b"), dir.filePath("a/b/c/"))), "move_into_itself");
    EXPECT_EQ(LocalFileSide::Move(dir.filePath("a/b/"), dir.filePath("a/bc")).Path, dir.filePath("a/bc/b"));

    Touch(dir.filePath("target/report.txt"), "kept");
    EXPECT_EQ(Code(LocalFileSide::Move(dir.filePath("report.txt"), dir.filePath("target"))),
              "file_name_taken");
    EXPECT_EQ(ReadFile(dir.filePath("target/report.txt")), "kept");
    EXPECT_EQ(ReadFile(dir.filePath("report.txt")), "report");
}

// On a file system that refuses RENAME_NOREPLACE ("Invalid argument", as NFS and many FUSE ones do), renames
// and moves still work and still never replace.
TEST(LocalFileSideTest, WithoutRenameNoReplaceRenamesAndMovesStillNeverReplace)
{
    // The function is static and shared by the whole process, so the real one is kept here before
    // it is replaced.
    const auto system = LocalFileSide::RenameNoReplace;
    LocalFileSide::RenameNoReplace = [](const char*, const char*) {
        // Fails the way the system call does, with -1 and the reason in errno.
        errno = EINVAL;
        return -1;
    };
    const auto restore = qScopeGuard([system] { LocalFileSide::RenameNoReplace = system; });
    TestFolder dir;
    Touch(dir.filePath("a.txt"), "a");
    Touch(dir.filePath("b.txt"), "b");
    Touch(dir.filePath("box/inner.txt"), "inner");
    QDir().mkpath(dir.filePath("target/taken"));
    Touch(dir.filePath("target/taken/kept.txt"), "kept");
    QDir().mkpath(dir.filePath("taken"));

    EXPECT_EQ(LocalFileSide::Rename(dir.filePath("a.txt"), "c.txt").Path, dir.filePath("c.txt"));
    // Without a single atomic step, both names may exist for a moment; at the end the old one must
    // be gone.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("a.txt")));
    EXPECT_EQ(ReadFile(dir.filePath("c.txt")), "a");
    EXPECT_EQ(Code(LocalFileSide::Rename(dir.filePath("c.txt"), "b.txt")), "file_name_taken");
    EXPECT_EQ(ReadFile(dir.filePath("b.txt")), "b");
    EXPECT_EQ(ReadFile(dir.filePath("c.txt")), "a");

    // A folder is tried as well as a file, because Linux allows no hard links to folders, so a
    // method built on links would work for files alone.
    EXPECT_EQ(LocalFileSide::Move(dir.filePath("box"), dir.filePath("target")).Path,
              dir.filePath("target/box"));
    EXPECT_EQ(ReadFile(dir.filePath("target/box/inner.txt")), "inner");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("box")));
    // An empty folder of that name is taken too: a plain rename would have replaced it.
    EXPECT_EQ(Code(LocalFileSide::Move(dir.filePath("taken"), dir.filePath("target"))), "file_name_taken");
    EXPECT_EQ(ReadFile(dir.filePath("target/taken/kept.txt")), "kept");
    EXPECT_TRUE(QFileInfo(dir.filePath("taken")).isDir());
}

TEST(LocalFileSideTest, DeletesPermanentlyOnlyAndNeverFollowsALink)
{
    TestFolder dir;
    Touch(dir.filePath("keep/precious"));
    Touch(dir.filePath("tree/a/b"));
    ASSERT_EQ(::symlink(QFile::encodeName(dir.filePath("keep")).constData(),
                        QFile::encodeName(dir.filePath("tree/link")).constData()),
              0);
    // With false the caller asks for the trash. The refusal must leave the tree untouched and not
    // turn into a permanent deletion.
    EXPECT_EQ(Code(LocalFileSide::Delete(dir.filePath("tree"), false)), "trash_unavailable");
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("tree/a/b")));
    EXPECT_EQ(Code(LocalFileSide::Delete(dir.filePath("missing"), true)), "entry_not_changeable");
    EXPECT_EQ(LocalFileSide::Delete(dir.filePath("tree"), true).Path, dir.filePath("tree"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("tree")));
    // The link inside the tree led to this folder. Deleting through it would have taken "precious"
    // along, while deleting the link itself leaves the file alone.
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("keep/precious")));
}

} // namespace
} // namespace Kestova::Testing::Files
