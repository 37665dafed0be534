#pragma once

#include "FileIo.h"
#include "localization/CodedText.h"

#include <QString>
#include <QUuid>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace Tarnivex::Transport::Files {

enum class FileTransferState {
    Offered = 0,
    Transferring = 1,
    Completed = 2,
    Rejected = 3,
    Canceled = 4,
    Failed = 5
};

// One file on its way in either direction. The engine creates it and alone changes it; owners read it from
// any thread.
class FileTransfer {
public:
    const QUuid& Id() const { return id_; }
    const QString& Name() const { return name_; }
    qint64 Size() const { return size_; }
    const std::optional<QString>& Destination() const { return destination_; }
    const std::optional<QString>& Folder() const { return folder_; }
    bool IsOutgoing() const { return outgoing_; }
    // Outgoing: the local source; incoming: the saved file once completed.
    std::optional<QString> Path() const;
    std::optional<QString> SavedAs() const;
    std::optional<Localization::CodedText> Error() const;
    qint64 Transferred() const { return transferred_.load(); }
    FileTransferState State() const { return state_.load(); }
    bool IsActive() const
    {
        const auto state = State();
        return state == FileTransferState::Offered || state == FileTransferState::Transferring;
    }

    FileTransfer(QUuid id, QString name, qint64 size, std::optional<QString> destination,
                 std::optional<QString> folder, bool outgoing, bool resumable);

private:
    friend class FileTransferEngine;

    void SetPath(std::optional<QString> path);
    void SetSavedAs(std::optional<QString> savedAs);
    void SetError(std::optional<Localization::CodedText> error);

    const QUuid id_;
    const QString name_;
    const qint64 size_;
    const std::optional<QString> destination_;
    const std::optional<QString> folder_;
    const bool outgoing_;
    const bool resumable_;

    mutable std::mutex fieldsLock_;
    std::optional<QString> path_;
    std::optional<QString> savedAs_;
    std::optional<Localization::CodedText> error_;
    std::atomic<FileTransferState> state_{FileTransferState::Offered};
    std::atomic<qint64> transferred_{0};

    // Guarded by the engine lock.
    std::stop_source cancel_;
    std::unique_ptr<PartFile> file_;
    std::unique_ptr<Sha256> hash_;
    QString partPath_;
    QString targetPath_;
    bool replaceTarget_ = false;
    qint64 resumeOffset_ = 0;
    // Outgoing: "end" went out (set by the streaming thread before it sends it); "done" counts only after.
    std::atomic<bool> endSent_{false};
    // Touched only by the one thread that moves the bytes of this transfer.
    std::atomic<std::int64_t> lastProgress_{0};
    std::atomic<bool> progressed_{false};
};

} // namespace Tarnivex::Transport::Files
