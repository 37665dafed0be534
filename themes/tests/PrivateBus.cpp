/*
 * Starts a dbus-daemon as a child process, reads the address it prints and hands out named
 * connections to it.
 */
#include "PrivateBus.h"

namespace Kestova::Testing::Themes {

PrivateBus::PrivateBus()
{
    daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address")});
    if (!daemon_.waitForStarted(5000))
        return;
    // Waits for a whole line. If none comes, the address stays empty and IsRunning is false.
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(5000)) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    // The connections are closed before their daemon is ended.
    for (const QString& name : names_)
        QDBusConnection::disconnectFromBus(name);
    daemon_.terminate();
    if (!daemon_.waitForFinished(3000))
        daemon_.kill();
    daemon_.waitForFinished(1000);
}

QDBusConnection PrivateBus::Connect(const QString& name) const
{
    const_cast<PrivateBus*>(this)->names_.append(name);
    return QDBusConnection::connectToBus(address_, name);
}

} // namespace Kestova::Testing::Themes
