#pragma once

#include <QHash>
#include <QUuid>

#include <cstdint>

namespace Tarnivex::Workspace {

// Which of two competing states of a device is newer: a change pushed by the server, or a list that was
// reloaded meanwhile. One per device list; nothing is ever forgotten.
class LiveVersions {
public:
    // Counts one more receipt and stamps the item with it.
    void Received(const QUuid& id);
    std::int64_t Counter() const { return counter_; }
    // Whether the item was received after the counter stood at `earlier`.
    bool ReceivedAfter(const QUuid& id, std::int64_t earlier) const;

private:
    std::int64_t counter_ = 0;
    QHash<QUuid, std::int64_t> stamps_;
};

} // namespace Tarnivex::Workspace
