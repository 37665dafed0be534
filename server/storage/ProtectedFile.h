#pragma once

#include "server/storage/IDataProtector.h"

#include "contracts/AppJsonContext.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace Tarnivex::Server {

// The shared steps of the protected stores: read and open a file, protect and write one.
struct ProtectedFile {
    // The opened plaintext; none when the file cannot be read (it is left in place) or does not open
    // (it is deleted).
    static std::optional<SecretBytes> ReadAndOpen(const QString& path, const IDataProtector& protector,
                                                  const QByteArray& entropy);

    // Reads the record from the plaintext, then zeroes the plaintext and every string of the parsed tree
    // before the tree is freed; none when the JSON does not read.
    // Defined for the records of the stores: SessionFile and HistoryFile.
    template <class T> static std::optional<T> ReadRecord(SecretBytes& plain);

    // Protects the JSON (zeroed afterwards, also on failure) and writes it through `temporaryPath` over
    // `path`, creating the folder first. Failures reach the caller; the temporary file is removed.
    static void ProtectAndWrite(const QString& path, const QString& temporaryPath, QByteArray& json,
                                const IDataProtector& protector, const QByteArray& entropy);

    // Overwrites every string value of the tree with zeros, keeping its length.
    static void ZeroStrings(Contracts::JsonNode& tree) noexcept;

    // A fresh GUID in its 32-digit form, for temporary names that concurrent writers never share.
    static QString UniqueSuffix();
};

} // namespace Tarnivex::Server
