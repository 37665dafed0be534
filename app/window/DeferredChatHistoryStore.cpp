/*
 * Takes history calls before the real store exists and passes them on afterwards. Until Resolve
 * runs, Save and DeleteAllExcept fill waiting_ and Load answers with nothing; Resolve then replays
 * the queue, and later calls go straight through. ResolveAsync drives this from the opening task.
 * There is no locking, so all calls must come from one thread.
 */
#include "app/window/DeferredChatHistoryStore.h"

#include "core/ErrorSink.h"
#include "core/Trace.h"
#include "server/storage/ChatHistoryStores.h"

#include <exception>
#include <new>

namespace Tarnivex::App {

// Holds the target weakly, so a slow opening does not keep it alive.
QCoro::Task<>
DeferredChatHistoryStore::ResolveAsync(std::weak_ptr<DeferredChatHistoryStore> target,
                                       QCoro::Task<std::shared_ptr<Server::IChatHistoryStore>> opening)
{
    std::shared_ptr<Server::IChatHistoryStore> chosen;
    try {
        chosen = co_await std::move(opening);
    } catch (const std::exception& e) {
        Core::Trace(QStringLiteral("Historique des conversations indisponible : %1")
                        .arg(QString::fromUtf8(e.what())));
    }
    // The page may have gone while the keyring answered.
    if (const auto alive = target.lock())
        alive->Resolve(chosen ? chosen : Server::ChatHistoryStores::None());
}

void DeferredChatHistoryStore::Resolve(std::shared_ptr<Server::IChatHistoryStore> store)
{
    // The first store stays; a null one leaves the queue waiting.
    if (store_ || !store)
        return;
    store_ = std::move(store);
    // The queue is emptied before the replay, so nothing can change the list while it is walked.
    const QList<Waiting> waiting = std::exchange(waiting_, {});
    for (const Waiting& work : waiting) {
        // One failed entry does not stop those after it.
        try {
            if (work.Request)
                SaveResolved(*work.Request, work.Messages);
            else
                store_->DeleteAllExcept(work.Open);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            Core::Trace(u"Historique de la discussion non enregistré : "_qs +
                        Core::MessageOf(std::current_exception()));
        }
    }
}

std::vector<Contracts::ChatMessageDto> DeferredChatHistoryStore::Load(const QUuid& requestId)
{
    if (store_)
        return store_->Load(requestId);
    readEmpty_.insert(requestId);
    return {};
}

void DeferredChatHistoryStore::Save(const QUuid& requestId,
                                    const std::vector<Contracts::ChatMessageDto>& messages)
{
    if (store_) {
        SaveResolved(requestId, messages);
        return;
    }
    // Removing and appending moves the request to the end: save, sweep, save leaves the sweep,
    // then the last save.
    waiting_.removeIf([&](const Waiting& w) { return w.Request == requestId; });
    waiting_.append(Waiting{requestId, messages, {}});
}

void DeferredChatHistoryStore::SaveResolved(const QUuid& requestId,
                                            const std::vector<Contracts::ChatMessageDto>& messages)
{
    // An empty list deletes the history: the request has ended.
    if (messages.empty()) {
        // With the history deleted there is nothing left to merge into later saves.
        readEmpty_.remove(requestId);
        store_->Save(requestId, messages);
        return;
    }
    if (!readEmpty_.contains(requestId)) {
        store_->Save(requestId, messages);
        return;
    }
    // The chat started without what was stored: the stored messages it does not hold go first (they are
    // older), then its own.
    QSet<QUuid> held;
    for (const auto& message : messages)
        held.insert(message.Id());
    std::vector<Contracts::ChatMessageDto> merged;
    // Stored messages 1, 2, 3 and a chat holding 3, 4 give 1, 2 from the store, then the chat's
    // own 3 and 4.
    for (auto& message : store_->Load(requestId))
        if (!held.contains(message.Id()))
            merged.push_back(std::move(message));
    merged.insert(merged.end(), messages.begin(), messages.end());
    // The request stays in readEmpty_, so the next save merges again; the id test keeps that from
    // doubling messages.
    store_->Save(requestId, merged);
}

void DeferredChatHistoryStore::DeleteAllExcept(const QSet<QUuid>& openRequests)
{
    if (store_)
        store_->DeleteAllExcept(openRequests);
    else
        waiting_.append(Waiting{std::nullopt, {}, openRequests});
}

} // namespace Tarnivex::App
