// The messages of an established hub connection: dispatch of what the server sends, and the calls the
// client makes.
#include "server/hub/HubConnection.h"

#include "server/hub/HubLog.h"
#include "server/hub/HubTransport.h"

namespace Tarnivex::Server::Hub {

namespace {

// This text goes out as the error of a completion, so it is the server that reads it.
const QString NoResult = QStringLiteral("Client didn't provide a result.");

// Registration and dispatch both go through this key, so names match whatever their case: a
// handler for "Refresh" also gets "refresh".
QString Key(const QString& target)
{
    return target.toLower();
}

} // namespace

// Handlers of one name add up and run in the order they were registered; registering the same one
// twice runs it twice.
void HubConnection::On(const QString& target, Handler handler)
{
    handlers_[Key(target)].push_back(std::move(handler));
}

bool HubConnection::Process(const QByteArray& frame)
{
    if (handshakePending_) {
        const auto answer = HubProtocol::TryParseHandshakeResponse(frame);
        // Cleared whatever the outcome, so the handshake takes one frame and the next one is read
        // as a hub message.
        handshakePending_ = false;
        // An unreadable answer fails the promise, while a refusal by the server arrives as a
        // value, the error text, for the waiting code to examine.
        if (!answer)
            handshake_.SetError(std::make_exception_ptr(
                HubException(QStringLiteral("Réponse de poignée de main illisible."))));
        else
            handshake_.SetValue(*answer);
        return true;
    }
    const auto message = HubProtocol::TryParse(frame);
    if (!message) {
        qCWarning(lcHub) << "Message du hub illisible, ignoré.";
        return true;
    }
    // A handler run from here may destroy the connection, so no member may be touched after this
    // call.
    Dispatch(*message);
    return true;
}

void HubConnection::Dispatch(const HubMessage& message)
{
    switch (message.Type) {
    case HubMessageType::Invocation: {
        const auto it = handlers_.constFind(Key(message.Target));
        // An entry can exist with an empty list, which counts as no handler.
        if (it == handlers_.constEnd() || it->empty()) {
            qCWarning(lcHub).noquote()
                << QStringLiteral("Méthode du hub sans gestionnaire : « %1 », message ignoré.")
                       .arg(message.Target.left(128));
        } else {
            // Handlers may destroy this object. The guard is asked after each one, before the loop
            // or the answer below goes back to the connection's members.
            const auto owner = lifetime_.Watch();
            const std::vector<Handler> handlers = *it; // a handler may register or unregister others
            for (const Handler& handler : handlers) {
                // Each handler is caught on its own, so one that throws does not keep the later
                // ones from running.
                try {
                    handler(message.Arguments);
                } catch (const std::exception& e) {
                    qCWarning(lcHub).noquote() << QStringLiteral("Le gestionnaire de « %1 » a échoué : %2")
                                                      .arg(message.Target, QString::fromUtf8(e.what()));
                } catch (...) {
                    qCWarning(lcHub).noquote()
                        << QStringLiteral("Le gestionnaire de « %1 » a échoué.").arg(message.Target);
                }
                if (owner.Gone())
                    return;
            }
        }
        // The server waits for an answer it will not get from handlers that return nothing.
        if (!message.InvocationId.isEmpty() && transport_)
            SendRaw(HubProtocol::Write(HubMessage::Completion(message.InvocationId, std::nullopt, NoResult)));
        return;
    }
    case HubMessageType::StreamItem: {
        const auto it = pending_.find(message.InvocationId);
        // An entry without an item callback belongs to InvokeAsync, so a stream item bearing its
        // id is dropped too.
        if (it == pending_.end() || !it->second.Item) {
            qCWarning(lcHub) << "Élément de flux du hub sans appel en cours, ignoré.";
            return;
        }
        // Copied because the callback may cause this entry to be erased, which would destroy the
        // function while it runs. Nothing after the call uses the iterator or a member.
        const auto item = it->second.Item;
        try {
            item(message.Item);
        } catch (const std::exception& e) {
            qCWarning(lcHub).noquote() << QStringLiteral("Le gestionnaire d'un flux du hub a échoué : %1")
                                              .arg(QString::fromUtf8(e.what()));
        } catch (...) {
            qCWarning(lcHub) << "Le gestionnaire d'un flux du hub a échoué.";
        }
        return;
    }
    case HubMessageType::Completion: {
        const auto it = pending_.find(message.InvocationId);
        if (it == pending_.end()) {
            qCWarning(lcHub) << "Fin d'appel du hub sans appel en cours, ignorée.";
            return;
        }
        // The promise is copied out and the entry erased before it is settled. Code that reacts to
        // the result then finds the call already gone, and a second completion with the same id is
        // merely logged.
        const Core::AsyncPromise<HubJson> done = it->second.Done;
        pending_.erase(it);
        // The error becomes the exception thrown in the waiting call. A completion with neither
        // error nor result yields JSON null.
        if (message.Error)
            done.SetError(std::make_exception_ptr(HubException(*message.Error)));
        else
            done.SetValue(message.HasResult ? message.Result : HubJson());
        return;
    }
    case HubMessageType::Ping:
        return;
    case HubMessageType::Close:
        if (message.Error)
            qCWarning(lcHub).noquote()
                << QStringLiteral("Le hub ferme la connexion : %1").arg(*message.Error);
        // Without an error text the link is lost with no reason given. Reconnection is allowed
        // only if the server said so, as the parsed flag is false by default.
        LinkLost(message.Error ? std::optional<QString>(
                                     QStringLiteral("Le hub a fermé la connexion : %1").arg(*message.Error))
                               : std::nullopt,
                 message.AllowReconnect);
        return;
    case HubMessageType::StreamInvocation:
    case HubMessageType::CancelInvocation:
        qCWarning(lcHub) << "Message du hub réservé au serveur, ignoré.";
        return;
    }
}

// Needs a transport, since the pointer is not checked here: the answer and cancel paths test it
// first, the other callers rely on the Connected state.
void HubConnection::SendRaw(const QByteArray& bytes)
{
    sentSinceTick_ = true;
    transport_->Send(bytes);
}

void HubConnection::Send(const QString& target, HubJson arguments)
{
    if (state_ != HubConnectionState::Connected)
        throw HubException(QStringLiteral("La connexion au hub n'est pas établie."));
    // The empty id tells the server that no completion is expected, so nothing is added to
    // pending_.
    SendRaw(HubProtocol::Write(HubMessage::Invocation({}, target, std::move(arguments))));
}

QCoro::Task<HubJson> HubConnection::InvokeAsync(QString target, HubJson arguments, std::stop_token stop)
{
    if (state_ != HubConnectionState::Connected)
        throw HubException(QStringLiteral("La connexion au hub n'est pas établie."));
    // The counter is shared with StreamAsync, so calls of both kinds never share an id: after "4"
    // the next call of either kind gets "5".
    const QString id = QString::number(++lastInvocationId_);
    Core::AsyncPromise<HubJson> done;
    // Registered before the send, so that a completion finds its entry however soon it comes.
    pending_.emplace(id, Pending{done, nullptr});
    SendRaw(HubProtocol::Write(HubMessage::Invocation(id, target, std::move(arguments))));
    const auto owner = lifetime_.Watch();
    bool canceled = false;
    HubJson result;
    // Only cancellation is caught; the HubException of an error completion or of FailPending
    // passes through to the caller.
    try {
        result = co_await done.WaitAsync(stop);
    } catch (const Core::OperationCanceledException&) {
        canceled = true;
    }
    if (canceled) {
        // Forgetting the call is purely local: the server is not told, and a late completion is
        // logged and ignored.
        if (!owner.Gone())
            pending_.erase(id);
        throw Core::OperationCanceledException();
    }
    co_return result;
}

// Dispatch hands the items to the callback while this coroutine waits; the completion ends the
// wait and any result in it is dropped.
QCoro::Task<void> HubConnection::StreamAsync(QString target, HubJson arguments,
                                             std::function<void(const HubJson&)> item, std::stop_token stop)
{
    if (state_ != HubConnectionState::Connected)
        throw HubException(QStringLiteral("La connexion au hub n'est pas établie."));
    const QString id = QString::number(++lastInvocationId_);
    Core::AsyncPromise<HubJson> done;
    pending_.emplace(id, Pending{done, std::move(item)});
    HubMessage call = HubMessage::Invocation(id, target, std::move(arguments));
    call.Type = HubMessageType::StreamInvocation;
    SendRaw(HubProtocol::Write(call));
    const auto owner = lifetime_.Watch();
    bool canceled = false;
    try {
        co_await done.WaitAsync(stop);
    } catch (const Core::OperationCanceledException&) {
        canceled = true;
    }
    if (canceled) {
        // A cancel message is sent only if the entry was still there. If the completion came
        // first, erase returns 0 and the server has nothing left to cancel.
        if (!owner.Gone() && pending_.erase(id) > 0 && transport_) {
            HubMessage cancel;
            cancel.Type = HubMessageType::CancelInvocation;
            cancel.InvocationId = id;
            SendRaw(HubProtocol::Write(cancel));
        }
        throw Core::OperationCanceledException();
    }
}

void HubConnection::FailPending(const QString& reason)
{
    // The map is emptied before any promise fails, so a call started in reaction goes into the new
    // map and neither disturbs this loop nor fails with the old ones.
    for (auto& [id, pending] : std::exchange(pending_, {}))
        pending.Done.SetError(std::make_exception_ptr(HubException(reason)));
}

} // namespace Tarnivex::Server::Hub
