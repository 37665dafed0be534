#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

namespace Tarnivex::Server {

// Private folders and files of the console's per-user data.
//
// Every failure is thrown as std::system_error carrying the errno of the failed call; its message names
// the operation, never the contents.
//
// A file is only ever changed by whole replacement: the new contents go to a temporary file in the same
// folder, which is flushed to the disk and then renamed over the old file, so a reader sees either the
// old or the new contents and never half of them.
class PrivateFiles {
public:
    // Who may read a file written here.
    enum class Access {
        Shared, // mode 0666 less the process umask (option files)
        Secret, // mode 0600 (tokens, keys, anything the user alone may read)
    };

    // Creates the folder and every missing parent with mode 0700 (Localization::CreatePrivateFolders).
    // Folders that already exist keep their mode. An existing path that is not a folder is an error
    // (ENOTDIR).
    static void CreateDirectory(const QString& path);

    // Creates a new file that must not exist yet (nor be a link), write-only, mode 0600, in a folder that
    // is first tightened to 0700 (Localization::TightenPrivateFolder). The caller writes it and finishes
    // with FlushToDisk before renaming it anywhere.
    static std::unique_ptr<QFile> CreateNew(const QString& path);

    // Flushes Qt's buffer and the kernel's cache of the open file to the disk.
    static void FlushToDisk(QFile& file);

    // Replaces the file at `path` with `contents` through the temporary file `path` + ".tmp" (a stale one
    // left by a crash is removed first). The file's folder must exist; a Secret goes only into a folder of
    // this user, which is tightened to 0700 first. On failure the temporary file is
    // removed and the old file is left as it was.
    static void ReplaceFile(const QString& path, const QByteArray& contents, Access access = Access::Shared);

    // The same through a temporary file of the caller's choice, which must be in the same folder as
    // `path` and must not exist; callers that may write one file concurrently give unique names.
    static void ReplaceFileVia(const QString& temporaryPath, const QString& path, const QByteArray& contents,
                               Access access);

    // Deletes the file; a missing file, an I/O error or a refused access are ignored. True when it was
    // deleted.
    static bool TryDelete(const QString& path) noexcept;
};

} // namespace Tarnivex::Server
