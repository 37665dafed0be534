/*
 * Sends trace lines to Qt's info log, without added quotes.
 */
#include "Trace.h"

#include <QDebug>

namespace Tarnivex::Core {

void Trace(const QString& line)
{
    qInfo().noquote() << line;
}

} // namespace Tarnivex::Core
