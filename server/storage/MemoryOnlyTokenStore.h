#pragma once

#include "server/storage/ITokenStore.h"

#include <mutex>

namespace Tarnivex::Server {

// The session store when sessions cannot be protected on the disk: the session lives for this run only,
// and the sign-in page does not offer to remember it.
class MemoryOnlyTokenStore final : public ITokenStore {
public:
    std::optional<StoredSession> Load() override;
    void Save(const StoredSession& session) override;
    void Clear() override;
    bool KeepsSessions() const override { return false; }

private:
    std::mutex lock_;
    std::optional<StoredSession> slot_;
};

} // namespace Tarnivex::Server
