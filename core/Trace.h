#pragma once

#include <QString>

namespace Tarnivex::Core {

// The process's diagnostic trace output: French lines for whoever runs the console from a terminal.
// Never written to a file, and never given a secret.
void Trace(const QString& line);

} // namespace Tarnivex::Core
