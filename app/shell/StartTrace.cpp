/*
 * Logs start-up steps with the milliseconds elapsed on one process-wide clock, provided the
 * category's debug level is on. `Begin` has to run before the first mark, since the elapsed time
 * means nothing until the clock is started. The frame watcher and `MarkPageShown` share
 * `pageShown`: swaps are logged until one is handled with the flag set, and the watcher then
 * disconnects itself.
 */
#include "app/shell/StartTrace.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QQuickWindow>

#include <time.h>
#include <unistd.h>

namespace Tarnivex::App {

Q_LOGGING_CATEGORY(lcStart, "kestova.app.start", QtInfoMsg)

namespace {

QElapsedTimer& Clock()
{
    static QElapsedTimer clock;
    return clock;
}

// Milliseconds from the process's creation to the clock's origin: the program's loading and linking.
double BeforeMain()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which ends with the last ')': the start time is the 20th of them.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return 0;
    // The start time counts clock ticks since boot, so it is compared with `CLOCK_BOOTTIME`, which
    // also runs during suspend. At 100 ticks a second, tick 5000 is 50000 ms; read at 50030 ms,
    // the result is 30.
    const double ticks = fields[19].toDouble();
    timespec boot{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const double sinceBootMs = double(boot.tv_sec) * 1e3 + double(boot.tv_nsec) / 1e6;
    return sinceBootMs - ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

bool pageShown = false;

} // namespace

void StartTrace::Begin()
{
    if (Clock().isValid())
        return;
    Clock().start();
    if (lcStart().isDebugEnabled())
        qCDebug(lcStart, "%7.1f ms before main (loading, ±10 ms)", BeforeMain());
}

void StartTrace::Mark(const char* step)
{
    if (lcStart().isDebugEnabled())
        qCDebug(lcStart, "%7.1f ms %s", double(Clock().nsecsElapsed()) / 1e6, step);
}

void StartTrace::WatchFrames(QQuickWindow& window)
{
    if (!lcStart().isDebugEnabled())
        return;
    // On the heap because the lambda needs its own connection after this function has returned;
    // the lambda frees it.
    auto* connection = new QMetaObject::Connection;
    *connection = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [connection] {
        Mark(pageShown ? "frame with the page" : "frame");
        if (pageShown) {
            QObject::disconnect(*connection);
            delete connection;
        }
    });
}

void StartTrace::MarkPageShown(const char* page)
{
    Mark(page);
    pageShown = true;
}

} // namespace Tarnivex::App
