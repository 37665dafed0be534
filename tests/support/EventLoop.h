#pragma once
// Lets the work that a test's objects left behind finish: deferred deletions, aborted replies, coroutines
// that unwind on their next resumption. Deferred deletions are sent explicitly, as processEvents outside a
// running event loop leaves them queued.
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>

namespace Kestova::Testing {

inline void DrainEvents()
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

} // namespace Kestova::Testing
