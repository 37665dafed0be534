/*
 * Runs the life of a hub link as a state machine: it gets a token, negotiates, tries transports in
 * order, shakes hands, then watches the link with two timers. StartAsync and ReconnectAsync both
 * go through StartCoreAsync; a lost link goes through LinkLost, which fails the start in progress,
 * begins reconnection or ends in SetDisconnected. Transport callbacks carry the generation they
 * were made for and DropTransport raises it, so late events of an old link are ignored. The
 * connection may be destroyed during a wait, so these coroutines test an owner watch before they
 * touch members again.
 */
#include "server/hub/HubConnection.h"
#include "core/DelayAsync.h"
#include "core/PostToMain.h"

#include "server/hub/HubHttp.h"
#include "server/hub/HubLog.h"
#include "server/hub/HubNegotiation.h"
#include "server/hub/LongPollingTransport.h"
#include "server/hub/ServerSentEventsTransport.h"
#include "server/hub/WebSocketTransport.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>

namespace Tarnivex::Server::Hub {

Q_LOGGING_CATEGORY(lcHub, "tarnivex.hub")

namespace {

constexpr int MaxRedirects = 100;
constexpr std::chrono::milliseconds StopGrace{5000};

} // namespace

HubConnection::HubConnection(HubConnectionOptions options)
    : options_(std::move(options)), active_(options_), reader_(options_.MaxMessageBytes)
{
    network_ = options_.Network;
    // A manager given in the options is used with its own settings and has to outlive this
    // connection, which holds only a pointer to it. The cookie and redirect settings below apply
    // to the private manager alone.
    if (!network_) {
        ownNetwork_ = std::make_unique<QNetworkAccessManager>();
        ownNetwork_->setCookieJar(nullptr);
        ownNetwork_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        network_ = ownNetwork_.get();
    }
    keepAlive_.setInterval(options_.KeepAliveInterval);
    QObject::connect(&keepAlive_, &QTimer::timeout, [this] {
        // A ping goes out only when the flag shows no traffic since the last tick. The silence can
        // therefore last almost two intervals: with a 15 s interval, a message at 1 s suppresses
        // the ping at 15 s and the next one leaves at 30 s.
        if (!sentSinceTick_ && transport_)
            transport_->Send(HubProtocol::Write(HubMessage::Ping()));
        sentSinceTick_ = false;
    });
    // Started with the handshake request and restarted by OnReceived, so it fires only after one
    // whole interval without bytes.
    serverTimeout_.setSingleShot(true);
    serverTimeout_.setInterval(options_.ServerTimeout);
    QObject::connect(&serverTimeout_, &QTimer::timeout, [this] {
        qCWarning(lcHub) << "Aucun message du hub pendant le délai du serveur : liaison considérée perdue.";
        LinkLost(QStringLiteral("Délai du serveur écoulé sans message."), true);
    });
}

HubConnection::~HubConnection()
{
    // Ended first: the stops and completions below can wake coroutines and callbacks, and these
    // must already see the owner as gone. The pending calls, the handshake and the StopAsync
    // waiters are then completed so that nobody waits on a connection that no longer exists.
    lifetime_.End();
    startStop_.request_stop();
    reconnectStop_.request_stop();
    keepAlive_.stop();
    serverTimeout_.stop();
    transport_.reset();
    retired_.clear();
    FailPending(QStringLiteral("Connexion au hub fermée."));
    handshake_.SetError(std::make_exception_ptr(Core::OperationCanceledException()));
    for (const Core::AsyncSignal& waiter : stopWaiters_)
        waiter.SetValue({});
}

template <class F, class... A> void HubConnection::Notify(const F& callback, const char* what, A&&... args)
{
    if (!callback)
        return;
    // A throwing handler must not unwind into the state change or timer callback that raised the
    // event, so the exception ends here as a log line.
    try {
        callback(std::forward<A>(args)...);
    } catch (const std::exception& e) {
        qCWarning(lcHub).noquote() << QStringLiteral(
                                          "Le gestionnaire « %1 » de la connexion au hub a échoué : %2")
                                          .arg(QLatin1String(what), QString::fromUtf8(e.what()));
    } catch (...) {
        qCWarning(lcHub).noquote() << QStringLiteral(
                                          "Le gestionnaire « %1 » de la connexion au hub a échoué.")
                                          .arg(QLatin1String(what));
    }
}

QCoro::Task<void> HubConnection::StartAsync(std::stop_token stop)
{
    if (state_ != HubConnectionState::Disconnected)
        throw HubException(QStringLiteral("La connexion au hub n'est pas à l'état déconnecté."));
    const auto owner = lifetime_.Watch();
    state_ = HubConnectionState::Connecting;
    // A stop source stays stopped once used, so each start needs a new one. The caller's token is
    // chained to it, which lets StopAsync and the caller cancel the same start.
    startStop_ = std::stop_source();
    std::stop_callback onStop(stop, [source = startStop_]() mutable { source.request_stop(); });
    std::exception_ptr failure;
    try {
        co_await StartCoreAsync(startStop_.get_token());
    } catch (...) {
        failure = std::current_exception();
    }
    // Tested before the failure is handled, because SetDisconnected would use members of a
    // destroyed connection.
    if (owner.Gone())
        throw Core::OperationCanceledException();
    if (failure) {
        // Closed is not raised: the caller learns of the failure from the exception. This call
        // also completes a StopAsync that cancelled the start.
        SetDisconnected(std::nullopt, false);
        std::rethrow_exception(failure);
    }
    state_ = HubConnectionState::Connected;
}

QCoro::Task<std::optional<QString>> HubConnection::TokenAsync()
{
    std::optional<QString> token = co_await HubAccessTokenAsync(active_);
    co_return token;
}

QCoro::Task<HubNegotiation> HubConnection::NegotiateAsync(QUrl& url, std::optional<QString>& token,
                                                          std::stop_token stop)
{
    // Allows the first request plus 100 followed redirects; a redirect in the 101st answer leaves
    // the loop and throws. `url` and `token` belong to the caller, so the transport connects to
    // the last address, and a new negotiation after a failed transport starts from there too.
    for (int redirect = 0; redirect <= MaxRedirects; ++redirect) {
        QNetworkRequest request = HubHttp::Request(HubNegotiation::NegotiateUrl(url), active_, token);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain;charset=UTF-8"));
        const HubHttpResponse answer = co_await HubHttp::SendAsync(
            *network_, "POST", request, {}, options_.RequestTimeout, 1024 * 1024, stop);
        if (answer.Status != 200)
            throw HubException(QStringLiteral("Négociation refusée par le hub (HTTP %1).").arg(answer.Status),
                               answer.Status);
        auto negotiation = HubNegotiation::TryParse(answer.Body);
        if (!negotiation)
            throw HubException(QStringLiteral("Réponse de négociation illisible."));
        if (negotiation->Error)
            throw HubException(
                QStringLiteral("Négociation refusée par le hub : %1").arg(*negotiation->Error));
        if (!negotiation->RedirectUrl)
            co_return *negotiation;
        url = *negotiation->RedirectUrl;
        // The transports ask `active_` for their token, so the provider is replaced as well as the
        // local value. A redirect without a token keeps the one in use.
        if (negotiation->RedirectAccessToken) {
            token = negotiation->RedirectAccessToken;
            active_.AccessTokenProvider = [t = token]() -> QCoro::Task<std::optional<QString>> {
                // A copy: QCoro 0.8 moves from an lvalue named in co_return.
                co_return std::optional<QString>(t);
            };
        }
    }
    throw HubException(QStringLiteral("Trop de redirections de négociation."));
}

std::unique_ptr<HubTransport> HubConnection::MakeTransport(HubTransportKind kind)
{
    switch (kind) {
    case HubTransportKind::WebSockets:
        return std::make_unique<WebSocketTransport>(active_);
    case HubTransportKind::ServerSentEvents:
        return std::make_unique<ServerSentEventsTransport>(*network_, active_);
    case HubTransportKind::LongPolling:
        return std::make_unique<LongPollingTransport>(*network_, active_);
    }
    // Reached only for a value outside the three cases. StartCoreAsync uses the result without a
    // null test, so a kind added to its list needs a case here.
    return nullptr;
}

QCoro::Task<void> HubConnection::StartCoreAsync(std::stop_token stop)
{
    const auto owner = lifetime_.Watch();
    // Drops the token provider that a redirect may have installed during an earlier attempt.
    active_ = options_;
    QUrl url = options_.Url;
    std::optional<QString> token = co_await TokenAsync();
    if (owner.Gone() || stop.stop_requested())
        throw Core::OperationCanceledException();
    QString lastFailure = QStringLiteral("Le hub ne propose aucun transport utilisable.");
    // Remembers that a negotiation took place even after `negotiation` is reset, which separates
    // "no transport allowed by the options" from "none worked" at the end.
    bool negotiated = false;
    std::optional<HubNegotiation> negotiation;
    // The order is the preference. Negotiation waits until the options allow a kind, so an empty
    // set sends no negotiation request.
    for (const HubTransportKind kind :
         {HubTransportKind::WebSockets, HubTransportKind::ServerSentEvents, HubTransportKind::LongPolling}) {
        if (!options_.Transports.contains(kind))
            continue;
        if (!negotiation) {
            negotiation = co_await NegotiateAsync(url, token, stop);
            negotiated = true;
            if (owner.Gone())
                throw Core::OperationCanceledException();
        }
        if (!negotiation->Transports.contains(kind))
            continue;
        // Identifies this attempt to the callbacks below. DropTransport and the next attempt both
        // change the number, which silences the callbacks of this transport.
        const unsigned generation = ++generation_;
        std::unique_ptr<HubTransport> transport = MakeTransport(kind);
        transport->Received = [this, owner, generation](QByteArray bytes) {
            if (!owner.Gone())
                OnReceived(generation, bytes);
        };
        transport->Closed = [this, owner, generation](std::optional<QString> error) {
            if (!owner.Gone())
                OnTransportClosed(generation, std::move(error));
        };
        // The reader, flag and promise are renewed before connecting, because bytes or a closure
        // can arrive while ConnectAsync is still running. Left-over bytes of the previous link
        // would otherwise be joined to the first frame.
        reader_.Clear();
        handshakePending_ = true;
        handshake_ = Core::AsyncPromise<std::optional<QString>>();
        const QUrl connectUrl = HubHttp::WithQuery(url, QStringLiteral("id"), negotiation->ConnectionToken);
        try {
            co_await transport->ConnectAsync(connectUrl, token, stop);
        } catch (const Core::OperationCanceledException&) {
            // A cancellation ends the whole start; only other failures move on to the next
            // transport.
            throw;
        } catch (const std::exception& e) {
            if (owner.Gone())
                throw Core::OperationCanceledException();
            lastFailure = QString::fromUtf8(e.what());
            // The server may have bound the connection token to the failed transport: negotiate afresh.
            negotiation.reset();
            qCInfo(lcHub).noquote() << QStringLiteral("Transport %1 du hub indisponible : %2")
                                           .arg(HubTransportName(kind), lastFailure);
            continue;
        }
        if (owner.Gone())
            throw Core::OperationCanceledException();
        // Adopted only once connected. Until then `transport_` is null, and OnTransportClosed
        // reports a closure through the handshake promise alone.
        transport_ = std::move(transport);
        transportKind_ = kind;
        connectionId_ = negotiation->ConnectionId;
        sentSinceTick_ = false;
        SendRaw(HubProtocol::HandshakeRequest());
        serverTimeout_.start();
        // The timer and the wait use this copy, which completes together with the member and stays
        // usable if the connection is destroyed meanwhile.
        auto handshake = handshake_;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [handshake] {
            handshake.SetError(
                std::make_exception_ptr(HubException(QStringLiteral("Poignée de main du hub expirée."))));
        });
        limit.start(options_.HandshakeTimeout);
        // An empty result means the hub accepted; a text is its refusal. Failures are stored
        // rather than handled in the catch, so that the owner test comes first and a refusal, a
        // time-out and a lost link share one clean-up.
        std::optional<QString> refused;
        std::exception_ptr failure;
        try {
            refused = co_await handshake.WaitAsync(stop);
        } catch (...) {
            failure = std::current_exception();
        }
        if (owner.Gone())
            throw Core::OperationCanceledException();
        handshakePending_ = false;
        if (!failure && refused)
            failure = std::make_exception_ptr(
                HubException(QStringLiteral("Poignée de main refusée par le hub : %1").arg(*refused)));
        // The link can also drop after the handshake succeeded but before this coroutine resumed;
        // the generation or the null transport reveals it. A failure here ends the start without
        // trying the remaining transports.
        if (failure || generation != generation_ || !transport_) {
            DropTransport();
            if (!failure)
                failure = std::make_exception_ptr(
                    HubException(QStringLiteral("Liaison au hub perdue pendant la poignée de main.")));
            std::rethrow_exception(failure);
        }
        keepAlive_.start();
        co_return;
    }
    if (!negotiated)
        throw HubException(QStringLiteral("Aucun transport du hub n'est autorisé."));
    throw HubException(lastFailure);
}

void HubConnection::OnReceived(unsigned generation, const QByteArray& bytes)
{
    if (generation != generation_)
        return;
    // Early bytes, received before the transport is adopted, must not start the time-out.
    if (transport_)
        serverTimeout_.start();
    if (!reader_.Append(bytes)) {
        qCWarning(lcHub) << "Message du hub trop volumineux : liaison abandonnée.";
        LinkLost(QStringLiteral("Message du hub trop volumineux."), true);
        return;
    }
    const auto owner = lifetime_.Watch();
    for (const QByteArray& frame : reader_.TakeFrames()) {
        // One chunk can hold several frames, and handling one may drop the link or destroy the
        // connection. If the second of three does so, the third is not processed. The owner is
        // tested before `generation_`, which is a member.
        if (!Process(frame) || owner.Gone() || generation != generation_)
            return;
    }
}

void HubConnection::OnTransportClosed(unsigned generation, std::optional<QString> error)
{
    if (generation != generation_)
        return;
    // Wakes a start that is waiting for the handshake, or about to wait when the closure came
    // during ConnectAsync.
    if (handshakePending_) {
        handshakePending_ = false;
        handshake_.SetError(
            std::make_exception_ptr(HubException(error.value_or(QStringLiteral("Liaison au hub fermée.")))));
    }
    if (!transport_)
        return;
    // A closure that StopAsync asked for carries no reason; an unexpected one always gets a text.
    if (state_ == HubConnectionState::Disconnecting)
        error.reset();
    else if (!error)
        error = QStringLiteral("Liaison au hub fermée par le serveur.");
    LinkLost(error, true);
}

void HubConnection::DropTransport()
{
    keepAlive_.stop();
    serverTimeout_.stop();
    reader_.Clear();
    // Raised even without a transport, so that callbacks of an attempt that was never adopted go
    // stale too.
    ++generation_;
    transportKind_.reset();
    if (!transport_)
        return;
    // Destroyed later: this may run inside one of the transport's own callbacks.
    HubTransport* old = retired_.emplace_back(std::move(transport_)).get();
    old->Received = nullptr;
    old->Closed = nullptr;
    old->Stop();
    Core::PostToMain([this, owner = lifetime_.Watch(), gone = old] {
        if (!owner.Gone())
            std::erase_if(retired_, [gone](const auto& transport) { return transport.get() == gone; });
    });
}

void HubConnection::LinkLost(std::optional<QString> error, bool allowReconnect)
{
    // A link is lost once: after the first report the transport is gone and further reports do
    // nothing.
    if (!transport_)
        return;
    DropTransport();
    FailPending(error.value_or(QStringLiteral("Connexion au hub fermée.")));
    if (state_ == HubConnectionState::Connecting || state_ == HubConnectionState::Reconnecting) {
        // A start in progress learns of it through its handshake.
        handshake_.SetError(
            std::make_exception_ptr(HubException(error.value_or(QStringLiteral("Liaison au hub fermée.")))));
        return;
    }
    if (state_ == HubConnectionState::Connected && allowReconnect && options_.RetryPolicy) {
        // The task is not awaited: it starts at once, sets the Reconnecting state before returning
        // here, and goes on by itself after its first wait.
        [[maybe_unused]] auto loop = ReconnectAsync(error);
        return;
    }
    SetDisconnected(error, true);
}

QCoro::Task<void> HubConnection::ReconnectAsync(std::optional<QString> reason)
{
    const auto owner = lifetime_.Watch();
    state_ = HubConnectionState::Reconnecting;
    reconnectStop_ = std::stop_source();
    const auto stop = reconnectStop_.get_token();
    Notify(Reconnecting, "reconnexion", reason);
    // The handler just called may have destroyed the connection or changed its state.
    if (owner.Gone() || state_ != HubConnectionState::Reconnecting)
        co_return;
    QElapsedTimer since;
    since.start();
    HubRetryContext context{0, std::chrono::milliseconds(0),
                            reason.value_or(QStringLiteral("Liaison perdue."))};
    for (;;) {
        context.ElapsedTime = std::chrono::milliseconds(since.elapsed());
        // Stays empty when the policy throws, which then counts as a refusal to retry and ends the
        // loop.
        std::optional<std::chrono::milliseconds> delay;
        try {
            delay = options_.RetryPolicy->NextRetryDelay(context);
        } catch (const std::exception&) {
            qCWarning(lcHub) << "La politique de reconnexion a échoué : reconnexion abandonnée.";
        }
        if (!delay || stop.stop_requested())
            break;
        // With a zero delay the next attempt starts without going back to the event loop. A
        // cancelled wait is swallowed because the stop test below decides what follows.
        if (delay->count() > 0) {
            try {
                co_await Core::DelayAsync(Core::TimeSource::System(), *delay, stop);
            } catch (const Core::OperationCanceledException&) {
            }
        }
        if (owner.Gone())
            co_return;
        if (stop.stop_requested())
            break;
        bool started = false;
        try {
            co_await StartCoreAsync(stop);
            started = true;
        } catch (const Core::OperationCanceledException&) {
        } catch (const std::exception& e) {
            // Gives the policy the latest failure, while `reason` keeps the original loss for
            // Closed. The policy sees a count of 0 before the first attempt and 1 after one
            // failure.
            context.RetryReason = QString::fromUtf8(e.what());
        }
        if (owner.Gone())
            co_return;
        // Connected is set before the handler runs, so it sees the final state, and nothing is
        // read from the connection afterwards. If the state changed during the start, the new link
        // is dropped instead.
        if (started && state_ == HubConnectionState::Reconnecting) {
            state_ = HubConnectionState::Connected;
            Notify(Reconnected, "reconnecté", connectionId_);
            co_return;
        }
        if (started)
            DropTransport();
        if (stop.stop_requested())
            break;
        ++context.PreviousRetryCount;
    }
    // Stopped on purpose: closed without a reason, as after any other stop.
    if (stop.stop_requested())
        reason.reset();
    // Also completes the StopAsync calls that asked for this stop.
    SetDisconnected(reason, true);
}

void HubConnection::SetDisconnected(std::optional<QString> error, bool raise)
{
    DropTransport();
    state_ = HubConnectionState::Disconnected;
    connectionId_.clear();
    // The list is emptied before the waiters are completed, so each is completed once and a later
    // stop begins with a new list.
    for (const Core::AsyncSignal& waiter : std::exchange(stopWaiters_, {}))
        waiter.SetValue({});
    // Comes last, with the state already Disconnected, so a handler can call StartAsync again.
    if (raise)
        Notify(Closed, "fermeture", error);
}

QCoro::Task<void> HubConnection::StopAsync()
{
    if (state_ == HubConnectionState::Disconnected)
        co_return;
    Core::AsyncSignal stopped;
    // Registered before anything is stopped, so that a stop which finishes immediately still finds
    // its waiter.
    stopWaiters_.push_back(stopped);
    switch (state_) {
    case HubConnectionState::Connecting:
        // Only requests the stop; StartAsync sees the cancellation, disconnects and completes the
        // waiter. The reconnection loop does the same for its own source.
        startStop_.request_stop();
        break;
    case HubConnectionState::Reconnecting:
        reconnectStop_.request_stop();
        break;
    case HubConnectionState::Connected: {
        // Set before the transport stops: with this state the closure loses its reason and
        // LinkLost does not reconnect.
        state_ = HubConnectionState::Disconnecting;
        transport_->Stop();
        // A server that never finishes the closing exchange must not hold the stop for ever.
        const auto owner = lifetime_.Watch();
        const unsigned generation = generation_;
        // The timer belongs to the application, not to this object, hence the owner test. The
        // generation keeps it off a newer link: if the stop ends after 1 s and a new start
        // follows, the timer firing at 5 s finds another number and does nothing.
        QTimer::singleShot(StopGrace, QCoreApplication::instance(), [this, owner, generation] {
            if (!owner.Gone() && generation == generation_ && state_ == HubConnectionState::Disconnecting)
                SetDisconnected(std::nullopt, true);
        });
        break;
    }
    // A second stop during the closing exchange sends nothing more and waits for the same end.
    case HubConnectionState::Disconnecting:
    case HubConnectionState::Disconnected:
        break;
    }
    co_await stopped.WaitAsync();
}

} // namespace Tarnivex::Server::Hub
