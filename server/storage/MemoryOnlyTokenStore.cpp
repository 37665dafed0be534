/*
 * Holds the one remembered session in an optional under a mutex, so Load returns a copy and the
 * disk is never touched.
 */
#include "server/storage/MemoryOnlyTokenStore.h"

namespace Tarnivex::Server {

std::optional<StoredSession> MemoryOnlyTokenStore::Load()
{
    std::lock_guard guard(lock_);
    return slot_;
}

void MemoryOnlyTokenStore::Save(const StoredSession& session)
{
    std::lock_guard guard(lock_);
    slot_ = session;
}

void MemoryOnlyTokenStore::Clear()
{
    std::lock_guard guard(lock_);
    slot_.reset();
}

} // namespace Tarnivex::Server
