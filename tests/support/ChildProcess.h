#pragma once
// QProcess children that die with the test (TestPrograms.h says why, and from which thread to start them).
#include "TestPrograms.h"

#include <QProcess>
#include <QStringList>

#include <chrono>

namespace Kestova::Testing {

inline void DieWithTest(QProcess& process)
{
    const pid_t test = ::getpid();
    process.setChildProcessModifier([test] { DieWithTestFromChild(test); });
}

// A QProcess whose program dies with the test. Not for startDetached: the death signal would end the
// program with the intermediate process that detaches it.
class TestProcess : public QProcess {
public:
    explicit TestProcess(QObject* parent = nullptr) : QProcess(parent) { DieWithTest(*this); }
};

// QProcess::execute for tests: the program dies with the test and has a time limit. Its output goes to the
// test's. The exit code; -2 when it could not be started, -1 when it crashed or ran out of time (killed).
inline int Execute(const QString& program, const QStringList& arguments,
                   std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    TestProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(static_cast<int>(limit.count())))
        return -2;
    if (!process.waitForFinished(static_cast<int>(limit.count()))) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The arguments of setpriv that run a program as the user nobody. The kernel drops the death signal when
// the user changes, so setpriv sets it again.
inline QStringList AsNobody(const QString& program, const QStringList& arguments)
{
    return QStringList{QStringLiteral("--reuid=65534"),
                       QStringLiteral("--regid=65534"),
                       QStringLiteral("--clear-groups"),
                       QStringLiteral("--pdeathsig"),
                       QStringLiteral("SIGKILL"),
                       QStringLiteral("--"),
                       program} +
           arguments;
}

} // namespace Kestova::Testing
