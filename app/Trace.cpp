/*
 * Writes a line to Qt's info log, without QDebug's quotes around strings.
 */
#include "Trace.h"

#include <QDebug>

namespace Tarnivex::App {

void Trace(const QString& line)
{
    qInfo().noquote() << line;
}

} // namespace Tarnivex::App
