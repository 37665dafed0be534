/*
 * Reruns one test of this program in a child process whose session bus is a private dbus-daemon.
 * An environment variable tells the test body, on its second run, that it is the child. The daemon
 * starts first, because the address it prints goes into the child's environment, and it is stopped
 * only after the child has ended.
 */
#include "SecretServiceKeyFixture.h"

#include "ChildProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

namespace SecretServiceKeyFixture {

bool InChildWithoutSecretService()
{
    return qEnvironmentVariableIsSet("KESTOVA_CHILD_WITHOUT_KEYRING");
}

ChildResult RunWithoutSecretService(const QString& testName)
{
    ChildResult result;
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        result.output = "cannot write the bus configuration";
        return result;
    }
    file.write("<busconfig><type>session</type><listen>unix:dir=" + QFile::encodeName(dir.path()) +
               "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>");
    file.close();

    Kestova::Testing::TestProcess bus;
    bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                              QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    // The daemon prints its address once it listens, so the first output means both that it is
    // ready and that the address can be read.
    if (!bus.waitForStarted() || !bus.waitForReadyRead(5000)) {
        result.output = "dbus-daemon did not start: " + bus.readAllStandardError();
        return result;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTOVA_CHILD_WITHOUT_KEYRING"), QStringLiteral("1"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(bus.readLine()).trimmed());
    Kestova::Testing::TestProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + testName});
    if (child.waitForFinished(30000)) {
        // A crash has no meaningful exit code and becomes -1. After a timeout the result keeps its
        // initial -1.
        result.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    } else {
        child.kill();
        child.waitForFinished();
    }
    result.output = child.readAllStandardOutput() + child.readAllStandardError();
    // A filter that matched nothing would pass as well.
    if (!result.output.contains("[  PASSED  ] 1 test.")) {
        result.exitCode = -1;
    }
    bus.terminate();
    // The daemon gets 5 s to leave by itself before it is killed.
    if (!bus.waitForFinished(5000)) {
        bus.kill();
        bus.waitForFinished();
    }
    return result;
}

} // namespace SecretServiceKeyFixture
