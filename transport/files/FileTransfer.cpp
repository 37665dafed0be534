/*
 * Keeps the changing text fields of one transfer consistent between the engine, which writes them,
 * and owners that read them from any thread. The getters return copies made under fieldsLock_, so
 * a caller never holds a reference into a field being replaced. Each call locks for one field
 * only: two getters in a row may see values from before and after a change.
 */
#include "FileTransfer.h"

namespace Tarnivex::Transport::Files {

using Localization::CodedText;

FileTransfer::FileTransfer(QUuid id, QString name, qint64 size, std::optional<QString> destination,
                           std::optional<QString> folder, bool outgoing, bool resumable)
    : id_(id), name_(std::move(name)), size_(size), destination_(std::move(destination)),
      folder_(std::move(folder)), outgoing_(outgoing), resumable_(resumable)
{
}

std::optional<QString> FileTransfer::Path() const
{
    std::lock_guard guard(fieldsLock_);
    return path_;
}

std::optional<QString> FileTransfer::SavedAs() const
{
    std::lock_guard guard(fieldsLock_);
    return savedAs_;
}

std::optional<CodedText> FileTransfer::Error() const
{
    std::lock_guard guard(fieldsLock_);
    return error_;
}

void FileTransfer::SetPath(std::optional<QString> path)
{
    std::lock_guard guard(fieldsLock_);
    path_ = std::move(path);
}

void FileTransfer::SetSavedAs(std::optional<QString> savedAs)
{
    std::lock_guard guard(fieldsLock_);
    savedAs_ = std::move(savedAs);
}

void FileTransfer::SetError(std::optional<CodedText> error)
{
    std::lock_guard guard(fieldsLock_);
    error_ = std::move(error);
}

} // namespace Tarnivex::Transport::Files
