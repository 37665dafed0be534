#pragma once

#include "FileTransfer.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace Tarnivex::Transport::Files {

// Follows the files of a clipboard exchange: gives the local paths of a batch of transfers, in the batch's
// order, once every one of them has arrived.
class ClipboardFileBatches {
public:
    static constexpr std::size_t MaxRemembered = 40;

    // The transfers the agent announced for one clipboard copy.
    std::optional<QStringList> Expect(const QList<QUuid>& ids);
    // Fed with every Changed event of the engine.
    std::optional<QStringList> OnChanged(const std::shared_ptr<FileTransfer>& transfer);

private:
    std::optional<QStringList> CheckLocked();

    std::mutex lock_;
    std::map<QUuid, QString> completed_;
    std::deque<QUuid> order_;
    std::set<QUuid> failed_;
    std::optional<QList<QUuid>> expected_;
};

} // namespace Tarnivex::Transport::Files
