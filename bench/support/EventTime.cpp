/*
 * Runs the loop against one clock and times each turn with a second, so the rests stay out of the
 * sum.
 */
#include "EventTime.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <thread>

namespace Kestova::Bench {

qint64 ServeEvents(std::chrono::milliseconds span)
{
    QElapsedTimer wall, busy;
    qint64 busyNs = 0;
    wall.start();
    while (wall.elapsed() < span.count()) {
        busy.start();
        // Five milliseconds caps a turn while events keep coming.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        busyNs += busy.nsecsElapsed();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return busyNs;
}

} // namespace Kestova::Bench
