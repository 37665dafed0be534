#pragma once

#include "server/storage/StoredSession.h"

#include <optional>

namespace Tarnivex::Server {

// Where the session owner keeps the remembered session between runs.
// The calls are synchronous and touch only one small local file; the session owner makes them under its
// own lock, so implementations take none of their own unless they hold the session in memory.
class ITokenStore {
public:
    virtual ~ITokenStore() = default;

    // The stored session, or none (nothing stored, or what was stored is unreadable and was dropped).
    virtual std::optional<StoredSession> Load() = 0;

    // Replaces the stored session. Failures to write reach the caller as exceptions; the previously stored
    // session then stays intact.
    virtual void Save(const StoredSession& session) = 0;

    // Forgets the stored session; never fails.
    virtual void Clear() = 0;

    // Whether a session saved here outlives this run (false for a store that only holds it in memory).
    virtual bool KeepsSessions() const = 0;
};

} // namespace Tarnivex::Server
