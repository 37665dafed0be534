/*
 * Keeps a connection to the technician hub alive and turns the messages it pushes into typed
 * events. Two mechanisms share the retrying: the hub connection reconnects by itself under the
 * retry policy after a drop, while the loop here starts the connection and takes over again once
 * it has closed. Changes of the link are announced through ConnectionChanged followed by
 * Resynchronize. The coroutines may resume after the client is gone, so they watch lifetime_ and
 * check it before touching members again. DisposeAsync is the orderly end, which waits for the
 * loop; the destructor does not wait.
 */
#include "server/hubclient/TechnicianHubClient.h"

#include "core/DelayAsync.h"
#include "core/OperationCanceledException.h"
#include "server/auth/TokenManager.h"
#include "server/http/ClientOutdatedException.h"
#include "server/http/ServerHttp.h"
#include "server/http/ServerUnavailableException.h"
#include "server/http/SessionEndedException.h"
#include "server/hubclient/ReconnectBackoff.h"

#include "contracts/AppJsonContext.h"

#include <QRandomGenerator>

#include <stdexcept>

namespace Tarnivex::Server {

namespace {

using Contracts::AppJsonContext;
using Hub::HubJson;

// The value is at least 0 and below 1, the range GetDelay expects, and the global generator may be
// used from several threads.
double SharedJitter()
{
    return QRandomGenerator::global()->generateDouble();
}

// The one argument of a pushed message, read as its record under the hub's own options.
template <class T> T ReadPayload(const HubJson& arguments)
{
    // Only the first argument is read; any further ones are ignored.
    if (!arguments.is_array() || arguments.empty())
        throw std::invalid_argument("argument du message du hub absent");
    auto value = AppJsonContext::ReadNode<T>(arguments.front(), AppJsonContext::HubPayloadOptions());
    // A record comes back as an optional that is empty for a JSON null, and that is refused here
    // so listeners receive a real record. Other types, such as the QUuid of a withdrawn transfer,
    // are returned as read.
    if constexpr (Contracts::IsJsonRecord<T>) {
        if (!value)
            throw std::invalid_argument("argument du message du hub nul");
        return std::move(*value);
    } else {
        return value;
    }
}

} // namespace

// An empty function is replaced by SharedJitter, so jitter_ can be called without a check.
TechnicianHubClient::ForeverRetryPolicy::ForeverRetryPolicy(std::function<double()> jitter)
    : jitter_(jitter ? std::move(jitter) : std::function<double()>(&SharedJitter))
{
}

std::optional<std::chrono::milliseconds>
TechnicianHubClient::ForeverRetryPolicy::NextRetryDelay(const Hub::HubRetryContext& context)
{
    // The first retry is immediate. Later ones pass the count on as the attempt number: count 1
    // waits 1 s, count 3 between 2 and 4 s. No path returns an empty optional, so the connection
    // is never told to give up.
    if (context.PreviousRetryCount == 0)
        return std::chrono::milliseconds(0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        ReconnectBackoff::GetDelay(context.PreviousRetryCount, std::nullopt, jitter_()));
}

// A null token manager becomes an empty source, which the other constructor rejects with
// invalid_argument. Otherwise the lambda's copy of the pointer keeps the manager alive as long as
// the source.
TechnicianHubClient::TechnicianHubClient(ServerEndpoint server, ClientInfo client,
                                         std::shared_ptr<TokenManager> tokens,
                                         std::shared_ptr<Hub::HubRetryPolicy> reconnectPolicy)
    : TechnicianHubClient(std::move(server), std::move(client),
                          tokens ? AccessTokenSource([tokens]() { return tokens->GetAccessTokenAsync(); })
                                 : AccessTokenSource(),
                          Settings{std::move(reconnectPolicy)})
{
}

TechnicianHubClient::TechnicianHubClient(ServerEndpoint server, ClientInfo client, AccessTokenSource tokens,
                                         Settings settings)
    : tokens_(std::move(tokens)), settings_(std::move(settings))
{
    if (!tokens_)
        throw std::invalid_argument("tokens");
    if (!settings_.ReconnectPolicy)
        settings_.ReconnectPolicy = std::make_shared<ForeverRetryPolicy>();
    // A handler of its own: the hub's long-lived requests never share the REST clients' pool or limits.
    http_ = ServerHttp::CreatePrimaryHandler();
    Hub::HubConnectionOptions options;
    options.Url = server.BaseAddress().resolved(QUrl(QStringLiteral("/hubs/technician")));
    // Both header values are computed once, here; a later change of display language does not
    // reach this connection.
    options.Headers = {{"X-Tarnivex-Version", client.Version().toUtf8()},
                       {"Accept-Language", ServerHttp::DisplayLanguage().toUtf8()}};
    // The provider may be called after the client is destroyed, so it carries this watch and asks
    // it before using the captured pointer.
    const auto owner = lifetime_.Watch();
    options.AccessTokenProvider = [this, owner]() -> QCoro::Task<std::optional<QString>> {
        if (owner.Gone())
            co_return std::nullopt;
        std::optional<QString> token = co_await GetAccessTokenAsync();
        co_return token;
    };
    options.Transports = settings_.Transports;
    options.RetryPolicy = settings_.ReconnectPolicy;
    options.KeepAliveInterval = settings_.KeepAliveInterval;
    options.ServerTimeout = settings_.ServerTimeout;
    // The connection borrows the manager owned by http_, so http_ has to outlive it.
    options.Network = &http_->Manager();
    connection_ = std::make_unique<Hub::HubConnection>(std::move(options));
    RegisterHandlers();
}

TechnicianHubClient::~TechnicianHubClient()
{
    // The lifetime ends first, so that a coroutine resumed by the stop request or by the teardown
    // of the connection sees the owner gone and leaves the members alone.
    lifetime_.End();
    loopStop_.request_stop();
    // Destroyed explicitly while the other members still exist, since its callbacks and its
    // network manager depend on them.
    connection_.reset();
}

void TechnicianHubClient::RegisterHandlers()
{
    using Contracts::ChatMessageDto;
    using Contracts::DeviceDto;
    using Contracts::SupportRequestDto;
    using Contracts::SupportTransferAnswerDto;
    using Contracts::SupportTransferOfferDto;
    Hub::HubConnection& c = *connection_;
    // In the handlers with a payload, ReadPayload runs before Raise, so an unreadable message
    // throws and its event is not raised.
    c.On("SupportRequestUpdated",
         [this](const HubJson& a) { SupportRequestUpdated.Raise(ReadPayload<SupportRequestDto>(a)); });
    c.On("ChatMessageReceived",
         [this](const HubJson& a) { ChatMessageReceived.Raise(ReadPayload<ChatMessageDto>(a)); });
    c.On("DeviceUpdated", [this](const HubJson& a) { DeviceUpdated.Raise(ReadPayload<DeviceDto>(a)); });
    c.On("DeviceTabsChanged", [this](const HubJson&) { DeviceTabsChanged.Raise(); });
    c.On("DeviceAccessChanged", [this](const HubJson&) { DeviceAccessChanged.Raise(); });
    c.On("SupportTransferOffered",
         [this](const HubJson& a) { TransferOffered.Raise(ReadPayload<SupportTransferOfferDto>(a)); });
    c.On("SupportInvitationOffered",
         [this](const HubJson& a) { InvitationOffered.Raise(ReadPayload<SupportTransferOfferDto>(a)); });
    c.On("SupportTransferWithdrawn",
         [this](const HubJson& a) { TransferWithdrawn.Raise(ReadPayload<QUuid>(a)); });
    c.On("SupportTransferAnswered",
         [this](const HubJson& a) { TransferAnswered.Raise(ReadPayload<SupportTransferAnswerDto>(a)); });

    // No loop is started here: the connection is already retrying under its own policy.
    c.Reconnecting = [this](std::optional<QString>) {
        ConnectionChanged.Raise(false);
        Resynchronize.Raise();
    };
    c.Reconnected = [this](QString) {
        ConnectionChanged.Raise(true);
        Resynchronize.Raise();
    };
    c.Closed = [this](std::optional<QString>) {
        // The loop stops a half-made connection itself between attempts. That closing must not be
        // reported as a loss, nor start another loop.
        if (stoppingForRetry_)
            return;
        ConnectionChanged.Raise(false);
        Resynchronize.Raise();
        TryStartLoop();
    };
}

// The three expected failures to get a token end as an empty optional; any other exception passes
// on to the caller.
QCoro::Task<std::optional<QString>> TechnicianHubClient::GetAccessTokenAsync()
{
    try {
        QString token = co_await tokens_();
        co_return std::optional<QString>(token);
    } catch (const SessionEndedException&) {
    } catch (const ServerUnavailableException&) {
    } catch (const ClientOutdatedException&) {
    }
    // Without a token the server refuses the negotiation, and the attempt is retried on schedule.
    co_return std::nullopt;
}

void TechnicianHubClient::TryStartLoop()
{
    if (loopStop_.stop_requested() || disposed_)
        return;
    int idle = 0;
    // Changing 0 to 1 atomically lets one caller through; others find the loop running and leave.
    if (!loopRunning_.compare_exchange_strong(idle, 1, std::memory_order_acq_rel))
        return;
    // Each run needs a fresh signal, as the previous one is already set. It is made only after the
    // slot is won, so a losing caller cannot replace the signal of a running loop.
    loopDone_.emplace();
    // The task is not awaited: the coroutine starts at once and carries on by itself, and
    // loopDone_ is how its end can be waited for.
    [[maybe_unused]] auto loop = StartLoopAsync(loopStop_.get_token(), *loopDone_);
}

QCoro::Task<void> TechnicianHubClient::StartLoopAsync(std::stop_token stop, Core::AsyncSignal done)
{
    const auto owner = lifetime_.Watch();
    try {
        co_await ConnectWithRetriesAsync(stop);
    } catch (const Core::OperationCanceledException&) {
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Boucle de connexion au hub arrêtée : ") << e.what();
    }
    // The slot is freed before the signal is set, so whoever waits for the end finds the loop no
    // longer running. The signal is the coroutine's own copy and is set even when the client is
    // gone.
    if (!owner.Gone())
        loopRunning_.store(0, std::memory_order_release);
    done.SetValue({});
}

void TechnicianHubClient::RaiseResynchronizeQuietly()
{
    Resynchronize.Raise();
}

double TechnicianHubClient::NextJitter() const
{
    return settings_.Jitter ? settings_.Jitter() : SharedJitter();
}

QCoro::Task<void> TechnicianHubClient::ConnectWithRetriesAsync(std::stop_token stop)
{
    const auto owner = lifetime_.Watch();
    Core::TimeSource& time = settings_.Time ? *settings_.Time : Core::TimeSource::System();
    long long failures = 0;
    for (;;) {
        if (stop.stop_requested())
            co_return;
        // Up already, or reconnecting by itself: a start would only fail and drop the link.
        if (connection_->State() == Hub::HubConnectionState::Connected ||
            connection_->State() == Hub::HubConnectionState::Reconnecting)
            co_return;
        bool canceled = false;
        try {
            co_await connection_->StartAsync(stop);
            // A start alone does not prove that the hub answers calls. Listeners hear of the
            // connection only after this round trip, and a failed ping counts as a failed attempt.
            co_await connection_->InvokeAsync(QStringLiteral("Ping"), HubJson::array(), stop);
            // A listener that fails makes this attempt fail.
            ConnectionChanged.RaiseOrThrow(true);
            Resynchronize.RaiseOrThrow();
            co_return;
        } catch (const Core::OperationCanceledException&) {
            // Only a flag is set, because C++ does not allow co_await inside a catch block; the
            // decisions and the cleanup follow after it.
            canceled = true;
        } catch (const std::bad_alloc&) {
            // Running out of memory is not retried: it leaves the loop and is logged by
            // StartLoopAsync.
            throw;
        } catch (const std::exception& e) {
            qInfo().noquote() << QStringLiteral("Connexion au hub impossible, nouvel essai plus tard : ")
                              << e.what();
        }
        if (owner.Gone() || canceled || stop.stop_requested())
            co_return;
        // Listeners are told to resynchronize after a failed attempt too. One of them may destroy
        // the client, hence the second check of the owner.
        RaiseResynchronizeQuietly();
        if (owner.Gone())
            co_return;
        // The start may have succeeded and the ping or a listener failed afterwards. Left up, the
        // link would make the next pass see Connected and return without a successful
        // announcement.
        if (connection_->State() != Hub::HubConnectionState::Disconnected) {
            stoppingForRetry_ = true;
            co_await connection_->StopAsync();
            if (owner.Gone())
                co_return;
            stoppingForRetry_ = false;
        }
        // The first failure waits as attempt 1, which is 1 s, and the third as attempt 3, between
        // 2 and 4 s. The count lives in this call, so a new loop begins again with the short
        // waits.
        co_await Core::DelayAsync(time, ReconnectBackoff::GetDelay(failures + 1, std::nullopt, NextJitter()),
                                  stop);
        if (owner.Gone())
            co_return;
        ++failures;
    }
}

QCoro::Task<void> TechnicianHubClient::DisposeAsync()
{
    if (disposed_)
        co_return;
    // The loop is stopped and awaited before the connection is, so the two never work on the
    // connection at the same time.
    loopStop_.request_stop();
    if (loopDone_) {
        // The local copy stays valid across the wait, whatever happens to the member meanwhile.
        Core::AsyncSignal done = *loopDone_;
        co_await done.WaitAsync();
    }
    disposed_ = true;
    // Stopping raises the closed notification; its restart of the loop finds the client disposed.
    co_await connection_->StopAsync();
    // Cleared only after the stop, so listeners still receive the final ConnectionChanged(false)
    // if the stop raises the closed notification.
    connection_->Reconnecting = nullptr;
    connection_->Reconnected = nullptr;
    connection_->Closed = nullptr;
}

} // namespace Tarnivex::Server
