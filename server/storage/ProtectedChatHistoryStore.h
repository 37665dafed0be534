#pragma once

#include "server/storage/IChatHistoryStore.h"
#include "server/storage/IDataProtector.h"

#include <QString>

#include <memory>

namespace Tarnivex::Server {

// One protected file per support request in the account's folder ("Discussions/<account>"), named by the
// request in 32-digit form with ".dat". The associated data is a purpose label followed by the request's
// identifier, so a file copied under another request's name does not open. Takes no lock.
class ProtectedChatHistoryStore final : public IChatHistoryStore {
public:
    static constexpr std::size_t MaxMessages = 500;

    // The per-user data folder, "Discussions", then the account in 32-digit lower-case form.
    static QString DefaultDirectory(const QUuid& accountId);

    // Throws std::invalid_argument for an empty folder ("directory") or a null protector ("protector").
    ProtectedChatHistoryStore(const QString& directory, std::shared_ptr<const IDataProtector> protector);

    std::vector<Contracts::ChatMessageDto> Load(const QUuid& requestId) override;
    void Save(const QUuid& requestId, const std::vector<Contracts::ChatMessageDto>& messages) override;
    void DeleteAllExcept(const QSet<QUuid>& openRequests) override;

    // The request's file in this store's folder.
    QString PathOf(const QUuid& requestId) const;
    // Deletes a file; a missing file, an I/O error or a refused access are ignored.
    static void TryDelete(const QString& path);

    const QString& Directory() const { return directory_; }

private:
    QString directory_;
    std::shared_ptr<const IDataProtector> protector_;
};

} // namespace Tarnivex::Server
