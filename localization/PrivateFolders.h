#pragma once

// The folders of the console's per-user data (the local data folder and whatever the console makes inside
// it) belong to the user alone. Every writer of that data makes its folder through these two calls, so
// that whichever writes first (a language choice, an early error, a saved session) the folder is 0700.
//
// Failures are thrown as std::system_error carrying the errno of the failed call; the message names the
// operation, never a path's contents.

#include <QString>

namespace Tarnivex::Localization {

// Creates the folder and every missing parent with mode 0700, whatever the umask. Folders that already
// exist keep their mode. An existing path that is not a folder is an error (ENOTDIR).
void CreatePrivateFolders(const QString& path);

// Before a secret goes into the folder: it must be a folder of this user, not a link (ENOTDIR) nor a folder
// of another user (EPERM), and one that others may enter or list is tightened to 0700.
void TightenPrivateFolder(const QString& path);

} // namespace Tarnivex::Localization
