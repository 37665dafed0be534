#pragma once

#include <QString>

namespace Tarnivex::App {

// Creates the folder and its missing parents with the ordinary mode (0777 less the umask), for the files
// outside the per-user data: the desktop entry and its icon. The per-user data folders are made by
// Localization::CreatePrivateFolders. Throws std::system_error with the errno of the call that failed.
void CreateFolders(const QString& path);

} // namespace Tarnivex::App
