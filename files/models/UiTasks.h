#pragma once

#include <QCoroTask>

namespace Tarnivex::Files {

// Starts the work of a button, a key or a drop that nobody awaits. An error that escapes it is one of the
// UI thread: the technician is told (not only the log), as for any handler of the interface.
void RunFromUi(QCoro::Task<> task);

} // namespace Tarnivex::Files
