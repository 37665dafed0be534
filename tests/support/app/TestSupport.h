#pragma once

#include "ChildProcess.h"
#include "WaitUntil.h"

#include <QMutex>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

#include <sys/stat.h>
#include <unistd.h>

namespace Kestova::Testing::App {

// Collects what goes to the trace output while it lives.
class TraceCapture {
public:
    // Each capture starts empty: lines of an earlier capture in this process are not its own.
    TraceCapture()
    {
        Clear();
        previous_ = qInstallMessageHandler(&TraceCapture::Handle);
    }
    ~TraceCapture() { qInstallMessageHandler(previous_); }

    static QStringList Lines()
    {
        QMutexLocker guard(&Lock());
        return Store();
    }
    static void Clear()
    {
        QMutexLocker guard(&Lock());
        Store().clear();
    }

private:
    static void Handle(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        QMutexLocker guard(&Lock());
        Store().append(text);
    }
    static QMutex& Lock()
    {
        static QMutex lock;
        return lock;
    }
    static QStringList& Store()
    {
        static QStringList lines;
        return lines;
    }
    QtMessageHandler previous_;
};

// A temporary folder that the unprivileged user can enter, for the tests that run as that user.
inline QString OpenFolder(QTemporaryDir& dir)
{
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    return dir.path();
}

// CI runs as root, for whom no permission check fails. A test of a refused access runs its subject in a
// child: this very test program, limited to one test, as the user nobody (through setpriv).
inline bool IsUnprivilegedChild()
{
    return qEnvironmentVariableIsSet("KESTOVA_UNPRIVILEGED_CHILD");
}

struct ChildResult {
    int exitCode = -1;
    QString output;
};

inline ChildResult RunUnprivileged(const QString& testName, const QStringList& environment)
{
    Kestova::Testing::TestProcess child;
    QStringList arguments{QStringLiteral("--gtest_filter=") + testName};
    QString program = QStringLiteral("/proc/self/exe");
    program = QFile::symLinkTarget(program);
    if (::geteuid() == 0) {
        arguments = Kestova::Testing::AsNobody(program, arguments);
        program = QStringLiteral("setpriv");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTOVA_UNPRIVILEGED_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    for (const QString& entry : environment)
        env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program, arguments);
    ChildResult result;
    if (!child.waitForFinished(30000))
        return result;
    result.exitCode = child.exitCode();
    result.output = QString::fromLocal8Bit(child.readAll());
    return result;
}

} // namespace Kestova::Testing::App
