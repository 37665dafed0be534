/*
 * Moves records between JSON plaintext and sealed files while wiping the plaintext buffers it
 * handles. On loading, a store calls ReadAndOpen and passes the result to ReadRecord, which parses
 * and then zeroes it; on saving, ProtectAndWrite seals the JSON, wipes it and replaces the file.
 */
#include "server/storage/ProtectedFile.h"

#include "server/storage/PrivateFiles.h"

#include "contracts/StoreFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <nlohmann/json.hpp>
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
    // A partial read must not reach Unprotect: it would fail to verify there, and the file would
    // be deleted for a mere I/O error.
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
        // Inside the try block, so that the JSON is wiped even when the folder cannot be created.
        PrivateFiles::CreateDirectory(QFileInfo(path).absolutePath());
        sealed = protector.Protect(Span(json), Span(entropy));
    } catch (...) {
        OPENSSL_cleanse(json.data(), static_cast<std::size_t>(json.size()));
        throw;
    }
    // Wiped before the write, so a failing replacement leaves no plaintext in this buffer.
    OPENSSL_cleanse(json.data(), static_cast<std::size_t>(json.size()));
    PrivateFiles::ReplaceFileVia(temporaryPath, path, sealed, PrivateFiles::Access::Secret);
}

template <class T> std::optional<T> ProtectedFile::ReadRecord(SecretBytes& plain)
{
    std::optional<T> record;
    try {
        Contracts::JsonNode tree =
            Contracts::ParseJson(QByteArrayView(plain.data(), static_cast<qsizetype>(plain.size())));
        // The inner try lets a tree that parses but does not fit the record still reach
        // ZeroStrings. When parsing itself fails there is no tree to wipe.
        try {
            record = Contracts::AppJsonContext::ReadNode<T>(tree);
        } catch (const std::exception&) {
        }
        ZeroStrings(tree);
    } catch (const std::exception&) {
    }
    plain.Zero();
    return record;
}

// The template's body is visible only here, so a further record type needs its own line or its
// callers do not link.
template std::optional<Contracts::SessionFile> ProtectedFile::ReadRecord(SecretBytes&);
template std::optional<Contracts::HistoryFile> ProtectedFile::ReadRecord(SecretBytes&);

void ProtectedFile::ZeroStrings(Contracts::JsonNode& tree) noexcept
{
    if (tree.is_string()) {
        auto& text = tree.get_ref<Contracts::JsonNode::string_t&>();
        OPENSSL_cleanse(text.data(), text.size());
        return;
    }
    // Arrays and objects are walked by value; object keys, numbers and booleans stay as they are.
    if (tree.is_structured()) {
        for (auto& item : tree) {
            ZeroStrings(item);
        }
    }
}

QString ProtectedFile::UniqueSuffix()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace Tarnivex::Server
