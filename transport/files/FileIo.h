#pragma once

#include "FileErrors.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <openssl/evp.h>

namespace Tarnivex::Transport::Files {

// Runs every file-system action of the receiving side; the owner of an engine may wrap them.
using DestinationScope = std::function<void(const std::function<void()>&)>;

inline void RunInScope(const DestinationScope& scope, const std::function<void()>& action)
{
    if (scope) {
        scope(action);
    } else {
        action();
    }
}

// A running SHA-256.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void Update(const char* data, qsizetype length);
    // 64 lower-case hexadecimal digits of what was added so far; the hash cannot be used afterwards.
    QString FinalHex();

private:
    EVP_MD_CTX* context_;
};

// The part file of an incoming transfer: written at its end through a 64 KiB buffer, flushed to the disk
// before it is moved into place. Never follows a symbolic link.
class PartFile {
public:
    static constexpr qsizetype BufferSize = 65'536;

    // Creates the file, failing when anything already has that name.
    static std::unique_ptr<PartFile> CreateNew(const QString& path);
    // Opens a kept part file for reading and writing, locked against other users; writing continues at its
    // end.
    static std::unique_ptr<PartFile> OpenExisting(const QString& path);
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    const QString& Path() const { return path_; }
    qint64 Length() const;
    void Append(const char* data, qsizetype length);
    void FlushToDisk();
    // Writes out what is buffered and hands the descriptor over unsynced: the lock of a kept file is given
    // up, and the caller syncs and closes the descriptor (where waiting on the disk harms no one).
    int Release();
    void Close();
    // Whether `path` names this very file (not a file put in its place), symbolic links not followed.
    bool IsAt(const QString& path) const;
    // A second descriptor of the same open file, for a reader beside the writer; the caller closes it.
    int Duplicate() const;

private:
    PartFile(QString path, int fd, qint64 position);
    void WriteOut();

    QString path_;
    int fd_;
    qint64 position_;
    QByteArray buffer_;
};

// The text of the last system error.
QString SystemErrorText(int error);

// Removes a file; a missing file is not an error.
void RemoveFile(const QString& path);

// The bytes available to this user on the file system of `folder`, or -1 when unknown.
qint64 FreeSpace(const QString& folder);

} // namespace Tarnivex::Transport::Files
