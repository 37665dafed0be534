#pragma once

#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace Tarnivex::Server {

// The logins seen to sign in through the organisation's directory on one server, kept as SHA-256 keys
// of the server origin and the normalised login in the plain JSON file "directory-logins.json" (at most
// the 100 most recent). Not secret; file errors never reach the caller: an unreadable file gives no pins,
// a failed write keeps the change in memory for the run. Safe from any thread.
class DirectoryLoginPins {
public:
    static constexpr int MaxPins = 100;

    // "directory-logins.json" in the per-user data folder.
    static QString DefaultFilePath();

    // No file path: the pins live in memory only. Throws std::invalid_argument for an empty origin
    // ("serverOrigin").
    DirectoryLoginPins(std::optional<QString> filePath, QString serverOrigin);

    bool IsPinned(const QString& login);
    void Pin(const QString& login);
    void Forget(const QString& login);

    // The key of a login: 64 lower-case hexadecimal digits.
    QString KeyOf(const QString& login) const;

private:
    void EnsureLoaded();
    void Save();

    std::optional<QString> filePath_;
    QString serverOrigin_;
    std::mutex lock_;
    std::optional<QStringList> keys_;
};

} // namespace Tarnivex::Server
