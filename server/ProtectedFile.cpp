/*
 * Keeps sealed data on disk: one method opens and unseals a file, the other seals bytes and
 * replaces the file by way of a temporary path. Both take the entropy from the caller, who must
 * pass the same value for reading as for writing.
 */
#include "ProtectedFile.h"

#include "PrivateFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <openssl/crypto.h>

namespace Tarnivex::Server {

namespace {

std::span<const std::uint8_t> Span(const QByteArray& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

} // namespace

std::optional<SecretBytes> ProtectedFile::ReadAndOpen(const QString& path, const IDataProtector& protector,
                                                      const QByteArray& entropy)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // A failed read returns before unsealing; otherwise partial bytes would fail to unseal and the
    // file would be deleted.
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    file.close();
    try {
        return protector.Unprotect(Span(bytes), Span(entropy));
    } catch (const std::exception&) {
        PrivateFiles::TryDelete(path);
        return std::nullopt;
    }
}

void ProtectedFile::ProtectAndWrite(const QString& path, const QString& temporaryPath, QByteArray& json,
                                    const IDataProtector& protector, const QByteArray& entropy)
{
    QByteArray sealed;
    try {
        PrivateFiles::CreateDirectory(QFileInfo(path).absolutePath());
        sealed = protector.Protect(Span(json), Span(entropy));
    } catch (...) {
        // json is overwritten on failure as well as on success, so the caller cannot use its
        // content afterwards.
        OPENSSL_cleanse(json.data(), static_cast<std::size_t>(json.size()));
        throw;
    }
    OPENSSL_cleanse(json.data(), static_cast<std::size_t>(json.size()));
    PrivateFiles::ReplaceFileVia(temporaryPath, path, sealed, PrivateFiles::Access::Secret);
}

QString ProtectedFile::UniqueSuffix()
{
    // Id128 is 32 hexadecimal digits without braces or hyphens, which suits a file name.
    return QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace Tarnivex::Server
