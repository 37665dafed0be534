/*
 * Matches an announced batch of transfer ids with the outcomes of those transfers, whichever comes
 * first. OnChanged records arrivals and failures, Expect stores the batch, and CheckLocked returns
 * the paths and forgets the batch once all are there. One mutex guards this shared state, and
 * CheckLocked relies on its caller holding it.
 */
#include "ClipboardFileBatches.h"

#include "FileControl.h"
#include "core/Errors.h"

namespace Tarnivex::Transport::Files {

std::optional<QStringList> ClipboardFileBatches::OnChanged(const std::shared_ptr<FileTransfer>& transfer)
{
    if (!transfer) {
        throw Core::ArgumentError("transfer");
    }
    if (transfer->IsOutgoing() || transfer->Destination() != FileDestinations::Clipboard) {
        return std::nullopt;
    }
    std::lock_guard guard(lock_);
    const FileTransferState state = transfer->State();
    if (state == FileTransferState::Completed) {
        const auto path = transfer->Path();
        // A repeated Completed event for a remembered transfer is ignored.
        if (!path || completed_.count(transfer->Id()) > 0) {
            return std::nullopt;
        }
        completed_.emplace(transfer->Id(), *path);
        order_.push_back(transfer->Id());
        // The 41st arrival drops the oldest one.
        while (order_.size() > MaxRemembered) {
            completed_.erase(order_.front());
            order_.pop_front();
        }
        return CheckLocked();
    }
    if (state == FileTransferState::Rejected || state == FileTransferState::Canceled ||
        state == FileTransferState::Failed) {
        failed_.insert(transfer->Id());
        if (expected_ && expected_->contains(transfer->Id())) {
            expected_.reset();
        }
    }
    return std::nullopt;
}

std::optional<QStringList> ClipboardFileBatches::Expect(const QList<QUuid>& ids)
{
    std::lock_guard guard(lock_);
    expected_ = ids;
    for (const QUuid& id : ids) {
        // A transfer may fail before its batch is announced; one failure cancels the whole batch.
        if (failed_.count(id) > 0) {
            expected_.reset();
            break;
        }
    }
    return CheckLocked();
}

std::optional<QStringList> ClipboardFileBatches::CheckLocked()
{
    if (!expected_) {
        return std::nullopt;
    }
    // An empty batch yields an empty list at once, not nullopt.
    QStringList paths;
    for (const QUuid& id : *expected_) {
        const auto it = completed_.find(id);
        if (it == completed_.end()) {
            return std::nullopt;
        }
        paths.append(it->second);
    }
    expected_.reset();
    return paths;
}

} // namespace Tarnivex::Transport::Files
