#pragma once

#include "core/Event.h"
#include "core/OwnerGuard.h"
#include "core/TimeSource.h"
#include "server/http/ClientInfo.h"
#include "server/http/PrimaryHandler.h"
#include "server/http/ServerEndpoint.h"

#include "contracts/DeviceContracts.h"
#include "contracts/SupportContracts.h"
#include "contracts/TransferTeamContracts.h"

#include "core/AsyncPromise.h"
#include "server/hub/HubConnection.h"
#include "server/hub/HubErrors.h"

#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace Tarnivex::Server {

class TokenManager;

// The console's real-time link to the server's hub "/hubs/technician": each pushed message becomes a typed
// event, ConnectionChanged tells whether the push channel is up, and Resynchronize asks the listeners to
// reload from the REST interface whenever pushed messages may have been missed. It never gives up: a failed
// start is retried on the back-off schedule, a lost link is reopened.
//
// Lives on the main thread and raises its events there, from the connection's callbacks; listeners that
// need another thread post themselves. A listener's error is reported as unexpected, except while the link
// comes up: a listener of that ConnectionChanged or Resynchronize that fails makes the attempt fail.
class TechnicianHubClient final {
public:
    // The reconnection policy of the hub link: the first retry at once, then the back-off schedule, never
    // "stop".
    class ForeverRetryPolicy final : public Hub::HubRetryPolicy {
    public:
        // `jitter`: values in [0, 1); null takes the shared random source.
        explicit ForeverRetryPolicy(std::function<double()> jitter = {});
        std::optional<std::chrono::milliseconds> NextRetryDelay(const Hub::HubRetryContext& context) override;

    private:
        std::function<double()> jitter_;
    };

    // The token source of a connection: TokenManager::GetAccessTokenAsync or what stands in for it.
    using AccessTokenSource = std::function<QCoro::Task<QString>()>;

    struct Settings {
        // Null: ForeverRetryPolicy.
        std::shared_ptr<Hub::HubRetryPolicy> ReconnectPolicy;
        // The clock of the connect loop's back-off waits; null: the system's.
        Core::TimeSource* Time = nullptr;
        // Jitter of the connect loop's waits, in [0, 1); null: the shared random source.
        std::function<double()> Jitter;
        std::chrono::milliseconds KeepAliveInterval{15'000};
        std::chrono::milliseconds ServerTimeout{30'000};
        QList<Hub::HubTransportKind> Transports{Hub::HubTransportKind::WebSockets,
                                                Hub::HubTransportKind::ServerSentEvents,
                                                Hub::HubTransportKind::LongPolling};
    };

    // Throws std::invalid_argument naming "tokens" when it is null. `reconnectPolicy`: null for the default.
    TechnicianHubClient(ServerEndpoint server, ClientInfo client, std::shared_ptr<TokenManager> tokens,
                        std::shared_ptr<Hub::HubRetryPolicy> reconnectPolicy = nullptr);
    // Throws std::invalid_argument naming "tokens" when it is empty.
    TechnicianHubClient(ServerEndpoint server, ClientInfo client, AccessTokenSource tokens,
                        Settings settings);
    ~TechnicianHubClient();
    TechnicianHubClient(const TechnicianHubClient&) = delete;
    TechnicianHubClient& operator=(const TechnicianHubClient&) = delete;

    // Starts the connect loop unless the client is disposed or a loop already runs; returns at once.
    void TryStartLoop();
    // Stops the loop, closes and disposes the connection.
    QCoro::Task<void> DisposeAsync();
    // The token for the hub: none when the session ended, the server is unavailable or the console is
    // outdated (the server then refuses the connection and the attempt is retried on schedule).
    QCoro::Task<std::optional<QString>> GetAccessTokenAsync();

    // The hub's pushed messages.
    Core::Event<const Contracts::SupportRequestDto&> SupportRequestUpdated;
    Core::Event<const Contracts::ChatMessageDto&> ChatMessageReceived;
    Core::Event<const Contracts::DeviceDto&> DeviceUpdated;
    Core::Event<> DeviceTabsChanged;
    Core::Event<> DeviceAccessChanged;
    Core::Event<const Contracts::SupportTransferOfferDto&> TransferOffered;
    Core::Event<const Contracts::SupportTransferOfferDto&> InvitationOffered;
    Core::Event<const QUuid&> TransferWithdrawn;
    Core::Event<const Contracts::SupportTransferAnswerDto&> TransferAnswered;
    // The push channel came up (true) or went down (false).
    Core::Event<bool> ConnectionChanged;
    // Pushed messages may have been missed: reload from the REST interface.
    Core::Event<> Resynchronize;

    Hub::HubConnectionState ConnectionState() const { return connection_->State(); }
    bool IsLoopRunning() const { return loopRunning_.load() == 1; }

private:
    void RegisterHandlers();
    QCoro::Task<void> StartLoopAsync(std::stop_token stop, Core::AsyncSignal done);
    QCoro::Task<void> ConnectWithRetriesAsync(std::stop_token stop);
    void RaiseResynchronizeQuietly();
    double NextJitter() const;

    AccessTokenSource tokens_;
    Settings settings_;
    std::shared_ptr<PrimaryHandler> http_;
    std::unique_ptr<Hub::HubConnection> connection_;
    std::stop_source loopStop_;
    std::optional<Core::AsyncSignal> loopDone_;
    std::atomic<int> loopRunning_{0};
    // The loop stops a half-started connection itself; its closed notification is no news to the listeners.
    bool stoppingForRetry_ = false;
    bool disposed_ = false;
    Core::OwnerLifetime lifetime_;
};

} // namespace Tarnivex::Server
