#pragma once

// What the chat's tests share: a history kept in memory, chat messages as the server sends them, a files
// channel whose peer the test plays with its own frames, and a chat against the server double.

#include "ServerDoubleFixture.h"
#include "WaitUntil.h"

#include "contracts/SupportContracts.h"
#include "server/storage/IChatHistoryStore.h"
#include "transport/files/FileTransferEngine.h"
#include "transport/files/IFileChannel.h"
#include "workspace/chat/ChatSessionViewModel.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <functional>
#include <mutex>
#include <system_error>
#include <vector>

namespace Kestova::Testing::Chat {

// The history in memory: what was saved last, and how often.
class MemoryHistory final : public Tarnivex::Server::IChatHistoryStore {
public:
    std::vector<Tarnivex::Contracts::ChatMessageDto> Load(const QUuid& requestId) override
    {
        return stored.value(requestId);
    }
    void Save(const QUuid& requestId,
              const std::vector<Tarnivex::Contracts::ChatMessageDto>& messages) override
    {
        ++saves;
        if (failSaves)
            throw std::system_error(std::make_error_code(std::errc::no_space_on_device), "disque plein");
        stored.insert(requestId, messages);
    }
    void DeleteAllExcept(const QSet<QUuid>&) override {}

    QHash<QUuid, std::vector<Tarnivex::Contracts::ChatMessageDto>> stored;
    int saves = 0;
    bool failSaves = false;
};

inline Tarnivex::Contracts::ChatMessageDto Message(const QUuid& request, const QString& author,
                                                   const QString& text, qint64 sentAtMs = 1'767'225'600'000LL,
                                                   std::optional<QUuid> technician = {},
                                                   const QString& authorName = QStringLiteral("Léa"))
{
    return {QUuid::createUuid(),
            request,
            author,
            authorName,
            text,
            Tarnivex::Contracts::DateTimeOffset::FromUnixMilliseconds(sentAtMs),
            {},
            technician};
}

// The console's side of a "files" channel: every frame the engine sends is kept, its controls read with
// Qt's own JSON reader. The customer's side is the test's, with the frames below.
class PeerChannel final : public Tarnivex::Transport::Files::IFileChannel {
public:
    bool TrySend(const QByteArray& message) override
    {
        std::lock_guard guard(lock_);
        if (!message.isEmpty() && message[0] == 0x01)
            controls_.push_back(QJsonDocument::fromJson(message.mid(1)).object());
        else
            data_ += message.mid(17);
        return true;
    }
    std::uint64_t BufferedAmount() const override { return 0; }

    std::vector<QJsonObject> Controls(const QString& type) const
    {
        std::lock_guard guard(lock_);
        std::vector<QJsonObject> found;
        for (const auto& c : controls_)
            if (c.value(u"t").toString() == type)
                found.push_back(c);
        return found;
    }
    QByteArray Data() const
    {
        std::lock_guard guard(lock_);
        return data_;
    }

private:
    mutable std::mutex lock_;
    std::vector<QJsonObject> controls_;
    QByteArray data_;
};

inline QByteArray Control(QJsonObject control)
{
    control.insert(QStringLiteral("v"), 1);
    return QByteArray(1, '\x01') + QJsonDocument(control).toJson(QJsonDocument::Compact);
}

inline QString IdText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

// A signed-in technician, one support request on the double, and its chat.
struct ChatAgainstServer {
    ChatAgainstServer()
    {
        services.SignIn();
        services.server.State().SupportRequests.append(QJsonObject{{QStringLiteral("id"), IdText(request)}});
        chat = std::make_unique<Tarnivex::Workspace::ChatSessionViewModel>(services.api, request, history,
                                                                           nullptr, services.Tech(0).Id);
    }

    Kestova::Testing::DoubleServices services{std::chrono::seconds(30)};
    QUuid request = QUuid::createUuid();
    std::shared_ptr<MemoryHistory> history = std::make_shared<MemoryHistory>();
    std::unique_ptr<Tarnivex::Workspace::ChatSessionViewModel> chat;
};

} // namespace Kestova::Testing::Chat
