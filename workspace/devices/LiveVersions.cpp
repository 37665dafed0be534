/*
 * Stamps each id with a rising counter, so a Counter() value noted earlier separates older
 * receipts from newer ones.
 */
#include "LiveVersions.h"

namespace Tarnivex::Workspace {

void LiveVersions::Received(const QUuid& id)
{
    stamps_.insert(id, ++counter_);
}

bool LiveVersions::ReceivedAfter(const QUuid& id, std::int64_t earlier) const
{
    const auto found = stamps_.constFind(id);
    return found != stamps_.constEnd() && *found > earlier;
}

} // namespace Tarnivex::Workspace
