#pragma once

#include <QCoreApplication>
#include <QObject>

#include <utility>

namespace Tarnivex::Core {

// The one way work is handed to the UI thread: queued behind what that loop already holds (first in, first
// out, whichever overload posted it), never run inside the caller's own callback. Any thread.
template <class F> void PostToMain(F work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

// The same, on `context`'s thread (the UI thread, for every view, view model and reply that posts), and
// dropped if `context` is destroyed before it runs: a handler posted this way never outlives the object it
// writes into. A null context drops the work.
template <class F> void PostToMain(QObject* context, F work)
{
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

} // namespace Tarnivex::Core
