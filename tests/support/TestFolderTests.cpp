// A test's folder goes with it, and what a dead test program left behind goes when the next one starts.
#include "TestFolder.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace {

using Kestova::Testing::TestFolder;

// The id of a process that has ended (and been reaped).
pid_t EndedProcess()
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST(TestFolders, GoWithTheirTestAndWithTheProgramsThatLeftThem)
{
    QString kept;
    {
        const TestFolder folder;
        ASSERT_TRUE(folder.isValid());
        kept = folder.path();
        EXPECT_TRUE(QFileInfo(kept).isDir());
        EXPECT_EQ(QFileInfo(kept).absolutePath(), QFileInfo(TestFolder::Root()).absoluteFilePath());
    }
    EXPECT_FALSE(QFileInfo::exists(kept));

    const QDir root(TestFolder::Root());
    const QString dead = QStringLiteral("%1-left").arg(EndedProcess());
    const QString running = QStringLiteral("%1-busy").arg(::getppid());
    const QString other = QStringLiteral("not-a-test");
    for (const QString& name : {dead, running, other}) {
        ASSERT_TRUE(root.mkpath(name + QStringLiteral("/inner")));
    }
    TestFolder::RemoveLeftovers();
    EXPECT_FALSE(root.exists(dead));
    EXPECT_TRUE(root.exists(running));
    EXPECT_TRUE(root.exists(other));
    QDir(root.filePath(running)).removeRecursively();
    QDir(root.filePath(other)).removeRecursively();
}

} // namespace
