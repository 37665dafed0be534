/*
 * Loads and stores the chosen language as a bare tag in one small file. Reading passes the bytes
 * through AppLanguage::FromTag and returns that language's own Tag(), so a caller gets a known tag
 * or none, with no reason given. Writing turns failures of Qt, of the folder helper and of the
 * open call into LanguageFileError.
 */
#include "LanguagePreference.h"

#include "PrivateFolders.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace Tarnivex::Localization {

std::optional<QString> LanguagePreference::Read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.read(64);
    // No bytes without an error means an empty file, which goes on to FromTag as empty text.
    if (bytes.isEmpty() && file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    const AppLanguage* language = AppLanguage::FromTag(QString::fromUtf8(bytes));
    if (language == nullptr) {
        return std::nullopt;
    }
    return language->Tag();
}

void LanguagePreference::Write(const QString& path, const AppLanguage* language)
{
    if (language == nullptr) {
        QFile file(path);
        // A file that is already missing counts as deleted, so deleting twice succeeds.
        if (file.exists() && !file.remove()) {
            throw LanguageFileError(file.errorString().toStdString());
        }
        return;
    }
    try {
        CreatePrivateFolders(QFileInfo(path).absolutePath());
    } catch (const std::system_error& e) {
        throw LanguageFileError(e.what());
    }
    // Created 0600 like the rest of the per-user data; an existing file is rewritten in place.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw LanguageFileError(std::strerror(errno));
    }
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw LanguageFileError(file.errorString().toStdString());
    }
    const QByteArray tag = language->Tag().toUtf8();
    // The flush brings a late failure, such as a full disk, into this check; the close in the
    // destructor could not throw it.
    if (file.write(tag) != tag.size() || !file.flush()) {
        throw LanguageFileError(file.errorString().toStdString());
    }
}

} // namespace Tarnivex::Localization
