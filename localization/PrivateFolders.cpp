/*
 * Creates folders with owner-only access and tightens existing ones. Creation goes level by level
 * by path, while tightening works on an open descriptor; both turn errno values into system_error
 * through one helper.
 */
#include "PrivateFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace Tarnivex::Localization {

namespace {

[[noreturn]] void ThrowErrno(int error, const char* what)
{
    throw std::system_error(error, std::generic_category(), what);
}

} // namespace

void CreatePrivateFolders(const QString& path)
{
    // Relative paths are anchored at the working directory and "." and ".." resolved, so each part
    // below is a real name.
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Walk down from the root so that every folder this call creates gets 0700 whatever the umask is.
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString& part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        if (::mkdir(native.constData(), 0700) == 0) {
            // mkdir's mode is filtered by the umask: 0100 would leave 0600, which this call
            // restores to 0700.
            if (::chmod(native.constData(), 0700) != 0) {
                ThrowErrno(errno, "droits d'un dossier privé");
            }
            continue;
        }
        // Saved before stat can overwrite it; if stat fails too, mkdir's own error is reported.
        const int error = errno;
        struct stat st {};
        if (error == EEXIST && ::stat(native.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                ThrowErrno(ENOTDIR, "création d'un dossier privé");
            }
            continue;
        }
        ThrowErrno(error, "création d'un dossier privé");
    }
}

void TightenPrivateFolder(const QString& path)
{
    // Opened without following a link, so that the checks and the change apply to the same folder.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A link refused with ELOOP is reported like any other non-folder.
    if (fd < 0) {
        ThrowErrno(errno == ELOOP ? ENOTDIR : errno, "vérification d'un dossier privé");
    }
    struct stat st {};
    // Errors are kept here so that the descriptor is closed on each path before throwing.
    int error = 0;
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else if (st.st_uid != ::geteuid()) {
        error = EPERM;
    } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        error = errno;
    }
    ::close(fd);
    if (error != 0) {
        ThrowErrno(error, "droits d'un dossier privé");
    }
}

} // namespace Tarnivex::Localization
