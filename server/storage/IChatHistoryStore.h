#pragma once

#include "contracts/SupportContracts.h"

#include <QSet>
#include <QUuid>

#include <vector>

namespace Tarnivex::Server {

// The chat history of each support request of one signed-in account.
class IChatHistoryStore {
public:
    virtual ~IChatHistoryStore() = default;

    // The stored messages of the request, oldest first; empty when none are stored or they are unreadable.
    virtual std::vector<Contracts::ChatMessageDto> Load(const QUuid& requestId) = 0;

    // Replaces the request's history with (at most the last 500 of) the messages; an empty list deletes it.
    // Failures to write reach the caller; the previous history then stays.
    virtual void Save(const QUuid& requestId, const std::vector<Contracts::ChatMessageDto>& messages) = 0;

    // Deletes every history but those of the named requests; never fails.
    virtual void DeleteAllExcept(const QSet<QUuid>& openRequests) = 0;
};

} // namespace Tarnivex::Server
