// Children started through tests/support die with a test that is killed outright: no destructor runs, so
// only the parent-death signal can end them.
#include "ChildProcess.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace Kestova::Testing;
using namespace std::chrono_literals;

// Set only for the copy of this program that the test starts. Its presence, not its value, makes
// that copy take the starter's part.
constexpr const char* StarterVariable = "KESTOVA_CHILD_STARTER";

// True when the process has no readable /proc entry or is in state Z. An ended process keeps its
// entry until it is reaped, so a missing entry alone would be too strict a test.
bool Gone(const QByteArray& pid)
{
    QFile stat("/proc/" + pid + "/stat");
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray fields = stat.readAll();
    // The program name stands in parentheses and may hold spaces or parentheses itself, hence the
    // last one. In "12 (sleep) Z 1" it is at 9 and the state at 11.
    const qsizetype nameEnd = fields.lastIndexOf(')');
    return nameEnd >= 0 && fields.mid(nameEnd + 2, 1) == "Z"; // ended, not reaped yet by its new parent
}

// In the child program: starts a sleeper each way, says their process ids, and is killed.
[[noreturn]] void StartSleepersAndDie()
{
    // No space after the colon, as each id brings its own: the line becomes "sleepers: 101 102",
    // which the test looks for.
    QByteArray pids = "sleepers:";
    TestProcess plain;
    plain.start(QStringLiteral("sleep"), {QStringLiteral("300")});
    plain.waitForStarted();
    pids += ' ' + QByteArray::number(plain.processId());
    TestProcess asNobody;
    // Only root can change the user, so there are three sleepers as root and two otherwise; the
    // test expects the same counts.
    if (::geteuid() == 0) {
        asNobody.start(QStringLiteral("setpriv"),
                       AsNobody(QStringLiteral("/bin/sleep"), {QStringLiteral("300")}));
        asNobody.waitForStarted();
        // Once setpriv has changed the user and become the sleeper: the kernel dropped the signal then.
        const QString command = "/proc/" + QString::number(asNobody.processId()) + "/cmdline";
        WaitUntil(
            [&] {
                QFile file(command);
                return file.open(QIODevice::ReadOnly) && file.readAll().startsWith("/bin/sleep");
            },
            30s);
        pids += ' ' + QByteArray::number(asNobody.processId());
    }
    // Taken before the fork, because getpid in the child would give the child's own id.
    const pid_t test = ::getpid();
    const char* const sleeper[] = {"sleep", "300", nullptr};
    const pid_t forked = ::fork();
    if (forked == 0) {
        DieWithTestFromChild(test);
        ::execvp(sleeper[0], const_cast<char* const*>(sleeper));
        ::_exit(127);
    }
    // The newline ends the list for the reader. write() goes straight to the pipe, so the kill
    // that follows cannot lose buffered text.
    pids += ' ' + QByteArray::number(forked) + '\n';
    ::write(STDOUT_FILENO, pids.constData(), static_cast<size_t>(pids.size()));
    ::raise(SIGKILL);
    std::abort();
}

TEST(ChildProcess, ChildrenDieWithAKilledTest)
{
    // Has to come first: the copy runs this same test, and would otherwise start a further copy of
    // itself.
    if (qEnvironmentVariableIsSet(StarterVariable))
        StartSleepersAndDie();
    TestProcess starter;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(StarterVariable), QStringLiteral("1"));
    starter.setProcessEnvironment(environment);
    starter.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=ChildProcess.ChildrenDieWithAKilledTest")});
    ASSERT_TRUE(starter.waitForFinished(60'000));
    ASSERT_EQ(starter.exitStatus(), QProcess::CrashExit);
    const QByteArray output = starter.readAllStandardOutput();
    const qsizetype line = output.indexOf("sleepers: ");
    ASSERT_GE(line, 0) << output.toStdString();
    // Skips the 10 characters of "sleepers: " and cuts at the newline, so that Google Test's own
    // output around the line does not get into the ids.
    const QList<QByteArray> pids = output.mid(line + 10).split('\n').value(0).split(' ');
    ASSERT_EQ(pids.size(), ::geteuid() == 0 ? 3 : 2);
    for (const QByteArray& pid : pids)
        EXPECT_TRUE(WaitUntil([&] { return Gone(pid); }, 30s)) << "the sleeper " << pid.toStdString();
    // None is left behind, whatever the outcome.
    for (const QByteArray& pid : pids)
        ::kill(pid.toInt(), SIGKILL);
}

TEST(ChildProcess, ExecuteAndRunProgramGiveTheExitCode)
{
    EXPECT_EQ(Execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")}), 3);
    EXPECT_EQ(Execute(QStringLiteral("/nonexistent/program"), {}), -2);
    EXPECT_EQ(Execute(QStringLiteral("sleep"), {QStringLiteral("30")}, 200ms), -1)
        << "killed at its time limit";
    // Only standard output is captured in the result: "err" does not appear in it.
    const ProgramResult printed = RunProgram({"sh", "-c", "echo out; echo err >&2; exit 4"});
    EXPECT_EQ(printed.exitCode, 4);
    EXPECT_EQ(printed.output, "out\n");
    EXPECT_EQ(RunProgram({"/nonexistent/program"}).exitCode, 127);
}

} // namespace
