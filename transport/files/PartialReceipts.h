#pragma once

#include "FileIo.h"
#include "core/TimeSource.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Tarnivex::Transport::Files {

// A kept part file of an interrupted incoming transfer.
struct PartialReceipt {
    QUuid Id;
    QString PartPath;
    QString TargetPath;
    bool Overwrite = false;
    qint64 Size = 0;
    DestinationScope Scope;
    QDateTime Expires;

    // The same target (exact comparison), replace flag and size.
    bool Matches(const QString& targetPath, bool overwrite, qint64 size) const
    {
        return Overwrite == overwrite && Size == size && TargetPath == targetPath;
    }
    // Deletes the part file through the scope; a failure only goes to the trace output.
    void Delete() const;
    bool operator==(const PartialReceipt& other) const
    {
        return Id == other.Id && PartPath == other.PartPath && TargetPath == other.TargetPath &&
               Overwrite == other.Overwrite && Size == other.Size && Expires == other.Expires;
    }
};

// The part files of interrupted incoming transfers, kept for a limited time so that the same offer made
// again resumes where it broke off. At most 100 receipts; expired ones are swept by a timer that runs on the
// thread that created the store.
class PartialReceipts {
public:
    static constexpr std::size_t MaxReceipts = 100;

    PartialReceipts();
    // `lifetime` must be greater than zero (std::out_of_range "lifetime").
    PartialReceipts(std::chrono::milliseconds lifetime, Core::TimeSource& clock);
    ~PartialReceipts();
    PartialReceipts(const PartialReceipts&) = delete;
    PartialReceipts& operator=(const PartialReceipts&) = delete;

    void Keep(PartialReceipt receipt);
    std::optional<PartialReceipt> Take(const QUuid& id);
    void DiscardAll();
    void Dispose();

    std::size_t Count() const;
    bool SweepTimerRunning() const;

private:
    void EnsureTimerLocked();
    void StartTimerLocked();
    void Sweep();
    static void DeleteAll(const std::vector<PartialReceipt>& receipts);

    mutable std::mutex lock_;
    std::map<QUuid, PartialReceipt> receipts_;
    std::chrono::milliseconds lifetime_;
    Core::TimeSource& clock_;
    std::unique_ptr<Core::TimerHandle> timer_;
    bool timerWanted_ = false;
    bool disposed_ = false;
    // Timers are started on the thread of this object: the store may be used from threads without a loop.
    std::unique_ptr<QObject> home_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace Tarnivex::Transport::Files
