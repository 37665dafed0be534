#pragma once

#include <QString>

namespace Tarnivex::App {

// Creates the folder and its missing parents with the ordinary mode (0777 less the umask), for the
// files that are not private: the error log and the desktop entry. Throws std::system_error with the
// errno of the call that failed.
void CreateFolders(const QString& path);

} // namespace Tarnivex::App
