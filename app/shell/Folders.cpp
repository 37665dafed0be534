/*
 * Creates a folder path from the top down: the function calls itself on the parent before making
 * the folder itself.
 */
#include "app/shell/Folders.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace Tarnivex::App {

void CreateFolders(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    struct stat info {};
    const QByteArray name = QFile::encodeName(absolute);
    if (::stat(name.constData(), &info) == 0) {
        if (!S_ISDIR(info.st_mode))
            throw std::system_error(ENOTDIR, std::generic_category(), "création de dossier");
        return;
    }
    const QString parent = QFileInfo(absolute).path();
    // The root is its own parent, which ends the recursion.
    if (parent != absolute)
        CreateFolders(parent);
    // EEXIST is accepted because another process may have made the folder since the stat call.
    if (::mkdir(name.constData(), 0777) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), "création de dossier");
}

} // namespace Tarnivex::App
