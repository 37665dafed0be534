/*
 * Creates, fills and replaces files through raw POSIX descriptors, so that the mode, the exclusive
 * creation and the flush are set here and not left to Qt. ReplaceFile clears its fixed temporary
 * name and hands over to ReplaceFileVia, which creates, writes, syncs and closes the temporary
 * file before it renames it. CreateNew and FlushToDisk give a caller the same first steps on a
 * QFile.
 */
#include "server/storage/PrivateFiles.h"

#include "localization/PrivateFolders.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace Tarnivex::Server {

namespace {

[[noreturn]] void ThrowErrno(int error, const char* what)
{
    throw std::system_error(error, std::generic_category(), what);
}

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

int OpenNew(const QString& path, mode_t mode)
{
    // The mode is given at creation, so the file is never open to others for a moment; O_EXCL
    // refuses a name that exists.
    const int fd =
        ::open(Native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        ThrowErrno(errno, "création d'un fichier privé");
    }
    return fd;
}

void WriteAll(int fd, const QByteArray& contents)
{
    const char* data = contents.constData();
    qsizetype left = contents.size();
    // A single write may take fewer bytes than asked: of 10000 bytes with 4096 taken, the next
    // pass sends the remaining 5904. Empty contents write nothing.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowErrno(errno, "écriture d'un fichier privé");
        }
        data += written;
        left -= written;
    }
}

} // namespace

void PrivateFiles::CreateDirectory(const QString& path)
{
    Localization::CreatePrivateFolders(path);
}

std::unique_ptr<QFile> PrivateFiles::CreateNew(const QString& path)
{
    Localization::TightenPrivateFolder(QFileInfo(path).absolutePath());
    const int fd = OpenNew(path, 0600);
    auto file = std::make_unique<QFile>(path);
    // Until open succeeds the QFile does not own the descriptor, hence the close by hand on
    // failure; afterwards AutoCloseHandle leaves it to the QFile.
    if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        ThrowErrno(EIO, "ouverture d'un fichier privé");
    }
    return file;
}

void PrivateFiles::FlushToDisk(QFile& file)
{
    // Qt's buffer goes first, since fsync covers only what has reached the kernel.
    if (!file.flush()) {
        ThrowErrno(EIO, "écriture d'un fichier privé");
    }
    if (::fsync(file.handle()) != 0) {
        ThrowErrno(errno, "écriture sur le disque d'un fichier privé");
    }
}

void PrivateFiles::ReplaceFile(const QString& path, const QByteArray& contents, Access access)
{
    const QString temporary = path + QStringLiteral(".tmp");
    // A temporary file left by a crash would make the exclusive creation fail forever.
    ::unlink(Native(temporary).constData());
    ReplaceFileVia(temporary, path, contents, access);
}

void PrivateFiles::ReplaceFileVia(const QString& temporaryPath, const QString& path,
                                  const QByteArray& contents, Access access)
{
    if (access == Access::Secret) {
        Localization::TightenPrivateFolder(QFileInfo(path).absolutePath());
    }
    const int fd = OpenNew(temporaryPath, access == Access::Secret ? 0600 : 0666);
    try {
        WriteAll(fd, contents);
        if (::fsync(fd) != 0) {
            ThrowErrno(errno, "écriture sur le disque d'un fichier privé");
        }
    } catch (...) {
        ::close(fd);
        TryDelete(temporaryPath);
        throw;
    }
    // Closing can report a late write error, so it is checked before the rename. It stands outside
    // the try block so that the descriptor is not closed twice.
    if (::close(fd) != 0) {
        const int error = errno;
        TryDelete(temporaryPath);
        ThrowErrno(error, "écriture d'un fichier privé");
    }
    if (::rename(Native(temporaryPath).constData(), Native(path).constData()) != 0) {
        // Saved first, because the unlink in TryDelete may overwrite errno.
        const int error = errno;
        TryDelete(temporaryPath);
        ThrowErrno(error, "remplacement d'un fichier privé");
    }
}

bool PrivateFiles::TryDelete(const QString& path) noexcept
{
    return ::unlink(Native(path).constData()) == 0;
}

} // namespace Tarnivex::Server
