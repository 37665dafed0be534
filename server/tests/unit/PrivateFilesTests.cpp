/*
 * Runs the private file helpers against a real temporary folder and checks modes, contents and
 * leftovers on disk. The tests cover creating folders, creating a file that must not exist yet,
 * replacing a file through a ".tmp" neighbour, and deleting. Failures are expected as
 * std::system_error, except that deleting a missing file just returns false.
 */
#include "server/storage/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <system_error>

using Tarnivex::Server::PrivateFiles;

namespace {

// lstat looks at the entry itself and does not follow a link. The mask keeps the permission bits
// plus setuid, setgid and sticky, so an unexpected special bit fails the comparison too.
mode_t ModeOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

class PrivateFilesTest : public ::testing::Test {
protected:
    QTemporaryDir root_;
    QString At(const QString& name) const { return root_.path() + QLatin1Char('/') + name; }
};

TEST_F(PrivateFilesTest, CreateDirectoryMakesMissingParentsPrivateAndKeepsExistingModes)
{
    // QTemporaryDir creates its folder as 0700, so it is widened first; otherwise a wrongly
    // tightened root would go unnoticed.
    ASSERT_EQ(::chmod(QFile::encodeName(root_.path()).constData(), 0755), 0);
    // With an empty umask the 0700 must come from CreateDirectory itself. The umask belongs to the
    // whole process, so it is put back straight after the call.
    const mode_t old = ::umask(0);
    PrivateFiles::CreateDirectory(At(QStringLiteral("a/b/c")));
    ::umask(old);
    EXPECT_EQ(ModeOf(At(QStringLiteral("a"))), 0700u);
    EXPECT_EQ(ModeOf(At(QStringLiteral("a/b/c"))), 0700u);
    EXPECT_EQ(ModeOf(root_.path()), 0755u);

    // Calling again on an existing tree is fine and changes nothing.
    ASSERT_EQ(::chmod(QFile::encodeName(At(QStringLiteral("a/b"))).constData(), 0750), 0);
    PrivateFiles::CreateDirectory(At(QStringLiteral("a/b/c")));
    EXPECT_EQ(ModeOf(At(QStringLiteral("a/b"))), 0750u);
}

TEST_F(PrivateFilesTest, CreateDirectoryOverAFileFails)
{
    QFile f(At(QStringLiteral("file")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The file blocks the path once as a parent and once as the target itself.
    EXPECT_THROW(PrivateFiles::CreateDirectory(At(QStringLiteral("file/sub"))), std::system_error);
    EXPECT_THROW(PrivateFiles::CreateDirectory(At(QStringLiteral("file"))), std::system_error);
}

TEST_F(PrivateFilesTest, CreateNewIsPrivateAndRefusesExistingFilesAndLinks)
{
    const QString path = At(QStringLiteral("new.bin"));
    {
        // The flush needs the file still open; the contents are read back after this scope has
        // ended.
        auto file = PrivateFiles::CreateNew(path);
        ASSERT_EQ(file->write("abc"), 3);
        PrivateFiles::FlushToDisk(*file);
    }
    EXPECT_EQ(ReadAll(path), QByteArray("abc"));
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_THROW(PrivateFiles::CreateNew(path), std::system_error);

    const QString link = At(QStringLiteral("link"));
    // The link points at nothing, so an open that followed it would create "elsewhere" instead of
    // failing.
    ASSERT_TRUE(QFile::link(At(QStringLiteral("elsewhere")), link));
    EXPECT_THROW(PrivateFiles::CreateNew(link), std::system_error);
    EXPECT_FALSE(QFile::exists(At(QStringLiteral("elsewhere"))));
}

TEST_F(PrivateFilesTest, ReplaceFileSwapsWholeContentsAndLeavesNoTemporaryFile)
{
    const QString path = At(QStringLiteral("options.json"));
    PrivateFiles::ReplaceFile(path, "first", PrivateFiles::Access::Secret);
    EXPECT_EQ(ModeOf(path), 0600u);

    // A temporary file left by an earlier crash does not block the next replacement.
    QFile stale(path + QStringLiteral(".tmp"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("stale");
    stale.close();

    // Pinning the umask makes the expected mode independent of the environment: 0666 under 022
    // gives 0644. The file was 0600 until now, so this also shows that the old mode is not carried
    // over.
    const mode_t old = ::umask(022);
    PrivateFiles::ReplaceFile(path, "second");
    ::umask(old);
    EXPECT_EQ(ReadAll(path), QByteArray("second"));
    EXPECT_EQ(ModeOf(path), 0644u);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".tmp")));
}

TEST_F(PrivateFilesTest, FailedReplacementKeepsTheOldFile)
{
    const QString path = At(QStringLiteral("keep.json"));
    PrivateFiles::ReplaceFile(path, "old");
    // Renaming a file over a non-empty folder fails after the temporary file was written.
    const QString folder = At(QStringLiteral("folder"));
    PrivateFiles::CreateDirectory(folder + QStringLiteral("/inner"));
    EXPECT_THROW(PrivateFiles::ReplaceFile(folder, "new"), std::system_error);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral(".tmp")));
    // A missing parent folder is an error here; ReplaceFile does not create it.
    EXPECT_THROW(PrivateFiles::ReplaceFile(At(QStringLiteral("missing/x.json")), "new"), std::system_error);
    EXPECT_EQ(ReadAll(path), QByteArray("old"));
}

TEST_F(PrivateFilesTest, TryDeleteIgnoresMissingFiles)
{
    const QString path = At(QStringLiteral("gone"));
    PrivateFiles::ReplaceFile(path, "x");
    EXPECT_TRUE(PrivateFiles::TryDelete(path));
    EXPECT_FALSE(PrivateFiles::TryDelete(path));
}

} // namespace
