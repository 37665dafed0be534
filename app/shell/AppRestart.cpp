#include "app/shell/AppRestart.h"

#include "app/shell/Program.h"
#include "app/shell/SingleInstance.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>

namespace Tarnivex::App {

void AppRestart::Now()
{
    const QString program = QCoreApplication::applicationFilePath();
    if (program.isEmpty() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    if (auto* instance = Program::Instance())
        instance->Dispose(); // the new process must find the lock free
    QProcess::startDetached(program, {});
    Close();
}

void AppRestart::Close()
{
    // Ends the event loop at once: no close handler can defer it; the exit sequence then runs.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QCoreApplication::exit(0);
}

} // namespace Tarnivex::App
