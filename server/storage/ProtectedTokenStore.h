#pragma once

#include "server/http/ServerEndpoint.h"
#include "server/storage/IDataProtector.h"
#include "server/storage/ITokenStore.h"

#include <QString>

#include <memory>

namespace Tarnivex::Server {

// The remembered session of one server in a protected file: AES-256-GCM under the keyring key, a fixed
// purpose label as associated data. A file that does not open, does not read or does not belong to the
// expected origin is deleted on load; a failed save leaves the previous file intact.
// Takes no lock: the session owner saves and clears under its own.
class ProtectedTokenStore final : public ITokenStore {
public:
    // "session.dat" in the per-user data folder.
    static QString DefaultFilePath();

    // The file of `server`: `filePath` (by default DefaultFilePath()) for the built-in server, otherwise
    // "session-<host>-<port>.dat" in the same folder, every character other than an ASCII letter or
    // digit, "-" or "." replaced by "_".
    static QString FilePathFor(const ServerEndpoint& server, const QString& filePath = {});
    // The same from an origin text and the built-in server's origin.
    static QString FilePathFor(const QString& origin, const QString& builtInOrigin, const QString& filePath);

    // Throws std::invalid_argument for an empty path or origin ("filePath", "expectedOrigin") or a null
    // protector ("protector").
    ProtectedTokenStore(const QString& filePath, QString expectedOrigin,
                        std::shared_ptr<const IDataProtector> protector);

    std::optional<StoredSession> Load() override;
    void Save(const StoredSession& session) override;
    void Clear() override;
    bool KeepsSessions() const override { return true; }

    const QString& FilePath() const { return filePath_; }

private:
    QString filePath_;
    QString expectedOrigin_;
    std::shared_ptr<const IDataProtector> protector_;
};

} // namespace Tarnivex::Server
