#pragma once

#include <QCoreApplication>

#include <functional>

namespace Tarnivex::Core {

// Runs `f` on the main thread's event loop, after the current callback has returned. Any thread.
inline void PostToMain(std::function<void()> f)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f), Qt::QueuedConnection);
}

} // namespace Tarnivex::Core
