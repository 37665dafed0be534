/*
 * Stamps each received id with a rising counter, so that an arrival can be compared with an
 * earlier count.
 */
#include "LiveVersions.h"

namespace Tarnivex::App {

void LiveVersions::Received(const QUuid& id)
{
    stamps_.insert(id, ++counter_);
}

bool LiveVersions::ReceivedAfter(const QUuid& id, std::int64_t earlier) const
{
    const auto found = stamps_.constFind(id);
    return found != stamps_.constEnd() && *found > earlier;
}

} // namespace Tarnivex::App
