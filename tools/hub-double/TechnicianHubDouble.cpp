/*
 * Plays the server side of a technician hub: a client negotiates a session, binds it to a
 * transport, passes a handshake and then exchanges framed hub messages. Each session is stored in
 * sessions_ under its connection token, and requests, timers and link callbacks find it again
 * through that token, because it may have ended in between. Client bytes go through FromClient to
 * OnMessage; everything for the client goes through ToClient, which hides the difference between a
 * pushing link and long polling. End is the common way out and tells apart graceful and abrupt
 * ends. Scripted failures, silence and counters let a test steer and observe the client.
 */
#include "TechnicianHubDouble.h"

#include <QUuid>

namespace Tarnivex::HubDouble {

using Server::Hub::HubJson;
using Server::Hub::HubMessage;
using Server::Hub::HubMessageType;
using Server::Hub::HubProtocol;
using Server::Hub::HubTransportKind;

namespace {

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

QString NewId()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

const QStringList& TechnicianHubDouble::EventTargets()
{
    static const QStringList targets{QStringLiteral("SupportRequestUpdated"),
                                     QStringLiteral("ChatMessageReceived"),
                                     QStringLiteral("DeviceUpdated"),
                                     QStringLiteral("DeviceTabsChanged"),
                                     QStringLiteral("DeviceAccessChanged"),
                                     QStringLiteral("SupportTransferOffered"),
                                     QStringLiteral("SupportInvitationOffered"),
                                     QStringLiteral("SupportTransferWithdrawn"),
                                     QStringLiteral("SupportTransferAnswered")};
    return targets;
}

TechnicianHubDouble::TechnicianHubDouble(QObject* parent) : QObject(parent)
{
    connect(&listener_, &QTcpServer::newConnection, this, [this] {
        // Takes every connection that is waiting, as several may have queued up by the time this
        // runs.
        while (QTcpSocket* socket = listener_.nextPendingConnection())
            Adopt(socket, {}, false);
    });
}

TechnicianHubDouble::~TechnicianHubDouble()
{
    // Sessions go first, along with their ping and poll timers; the links are children of this
    // object and are deleted later by the QObject base destructor.
    sessions_.clear();
}

quint16 TechnicianHubDouble::Listen(quint16 port)
{
    // Only this machine can connect. Port 0 lets the system choose a free port, so the returned
    // number is the one to use; a result of 0 means listening failed.
    if (!listener_.listen(QHostAddress::LocalHost, port))
        return 0;
    return listener_.serverPort();
}

QString TechnicianHubDouble::Origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(listener_.serverPort());
}

QUrl TechnicianHubDouble::HubUrl() const
{
    return QUrl(Origin() + QLatin1String(HubPath));
}

bool TechnicianHubDouble::IsHubPath(const QString& path)
{
    const QLatin1String hub(HubPath);
    // The slash matters: a path that merely begins with the same characters, such as the hub path
    // with a "2" appended, is not the hub's.
    return path == hub || path.startsWith(hub + u'/');
}

void TechnicianHubDouble::TakeConnection(QTcpSocket* socket, QByteArray buffered)
{
    Adopt(socket, std::move(buffered), true);
}

// Common entry for own and mounted connections; a mounted one is closed after each plain answer.
// The handler is set before Start, which may already parse a buffered request.
void TechnicianHubDouble::Adopt(QTcpSocket* socket, QByteArray buffered, bool mounted)
{
    auto* link = new HubDoubleLink(socket, std::move(buffered), mounted, this);
    link->OnRequest = [this](HubDoubleLink* l, const HubDoubleRequest& r) { OnRequest(l, r); };
    link->Start();
}

void TechnicianHubDouble::FailNextNegotiations(int status, int times)
{
    // The next `times` negotiations that pass the token check and use POST get this status.
    // Requests refused earlier do not use up the count.
    failNegotiationStatus_ = status;
    failNegotiations_ = times;
}

void TechnicianHubDouble::FailNextHandshakes(const QString& error, int times)
{
    // Only handshakes that are otherwise valid use up this count; a malformed one or one for
    // another protocol fails with its own error.
    handshakeError_ = error;
    failHandshakes_ = times;
}

void TechnicianHubDouble::RefuseNextPings(const QString& error, int times)
{
    pingError_ = error;
    refusePings_ = times;
}

// The returned pointer is valid only until the session is erased, so look it up again after
// anything that can call End.
HubDoubleSession* TechnicianHubDouble::Find(const QString& token)
{
    const auto it = sessions_.find(token);
    return it == sessions_.end() ? nullptr : it->second.get();
}

void TechnicianHubDouble::OnRequest(HubDoubleLink* link, const HubDoubleRequest& request)
{
    if (!IsHubPath(request.Path)) {
        link->Respond(404);
        return;
    }
    const bool negotiation = request.Path == QLatin1String(HubPath) + QLatin1String("/negotiate");
    if (negotiation) {
        ++negotiations_; // refused ones included
        negotiateHeaders_ = request.Headers;
    }
    const QByteArray token = request.AccessToken();
    // Recorded before the check, so refused tokens are listed too, as is an empty one for a
    // request that carried none.
    tokensSeen_.append(token);
    if (tokenCheck_ && !tokenCheck_(token)) {
        link->Respond(401, "text/plain", "Unauthorized");
        return;
    }
    if (negotiation) {
        if (request.Method != "POST")
            link->Respond(405);
        else
            Negotiate(link, request);
        return;
    }
    // Apart from negotiation, only the exact hub path carries a session; any deeper path ends in
    // the same 404 as an unknown id.
    HubDoubleSession* session =
        request.Path == QLatin1String(HubPath)
            ? Find(request.Query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded))
            : nullptr;
    if (!session) {
        link->Respond(404, "text/plain", "No Connection with that ID");
        return;
    }
    OnTransportRequest(link, request, *session);
}

void TechnicianHubDouble::Negotiate(HubDoubleLink* link, const HubDoubleRequest& request)
{
    if (failNegotiations_ > 0) {
        --failNegotiations_;
        link->Respond(failNegotiationStatus_, "text/plain", "Negotiation failed");
        return;
    }
    const bool version1 = request.Query.queryItemValue(QStringLiteral("negotiateVersion")).toInt() >= 1;
    auto session = std::make_unique<HubDoubleSession>();
    session->ConnectionId = NewId();
    // Version 1 separates the public connection id from the secret token the client sends as "id".
    // Under version 0 there is no token in the answer, so the id itself has to serve as the key.
    session->ConnectionToken = version1 ? NewId() : session->ConnectionId;
    session->AccessToken = request.AccessToken();
    HubJson answer = HubJson::object();
    answer["connectionId"] = Utf8(session->ConnectionId);
    if (version1)
        answer["connectionToken"] = Utf8(session->ConnectionToken);
    answer["negotiateVersion"] = version1 ? 1 : 0;
    HubJson transports = HubJson::array();
    for (const HubTransportKind kind : offered_) {
        HubJson formats = kind == HubTransportKind::ServerSentEvents ? HubJson::array({"Text"})
                                                                     : HubJson::array({"Text", "Binary"});
        transports.push_back(
            {{"transport", Utf8(Server::Hub::HubTransportName(kind))}, {"transferFormats", formats}});
    }
    answer["availableTransports"] = std::move(transports);
    // Copied before the move, which leaves `session` empty.
    const QString key = session->ConnectionToken;
    sessions_[key] = std::move(session);
    link->Respond(200, "application/json", QByteArray::fromStdString(answer.dump()));
}

void TechnicianHubDouble::OnTransportRequest(HubDoubleLink* link, const HubDoubleRequest& request,
                                             HubDoubleSession& session)
{
    const QString token = session.ConnectionToken;
    // The first accepted request fixes the session's transport and a request for a different one
    // is refused. The use is recorded only at that moment, so twenty polls of one session add a
    // single entry to transportsUsed_.
    const auto bind = [&](HubTransportKind kind) {
        if (session.Transport && *session.Transport != kind)
            return false;
        if (!offered_.contains(kind))
            return false;
        if (!session.Transport)
            transportsUsed_.append(kind);
        session.Transport = kind;
        return true;
    };
    if (request.Method == "GET" && request.Header("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
        if (!bind(HubTransportKind::WebSockets) || session.Link) {
            link->Respond(409, "text/plain", "Transport not available");
            return;
        }
        session.Link = link;
        // The callbacks hold the token rather than the session, since they can fire after the
        // session has been erased; Find then gives null and late text is ignored.
        link->OnWebSocketText = [this, token](HubDoubleLink*, QByteArray text) {
            if (HubDoubleSession* s = Find(token))
                FromClient(*s, text);
        };
        link->OnGone = [this, token](HubDoubleLink*) { End(token, false); };
        link->UpgradeWebSocket(request.Header("Sec-WebSocket-Key"));
        return;
    }
    if (request.Method == "GET" && request.Header("Accept").contains("text/event-stream")) {
        if (!bind(HubTransportKind::ServerSentEvents) || session.Link) {
            link->Respond(409, "text/plain", "Transport not available");
            return;
        }
        session.Link = link;
        link->OnGone = [this, token](HubDoubleLink*) { End(token, false); };
        link->StartEventStream();
        return;
    }
    if (request.Method == "GET") {
        if (!bind(HubTransportKind::LongPolling)) {
            link->Respond(400, "text/plain", "Transport not available");
            return;
        }
        Poll(link, session);
        return;
    }
    if (request.Method == "POST") {
        // Posting carries the client's messages for event streams and long polling. It needs a
        // bound transport first, and a WebSocket session sends on its own socket instead.
        if (!session.Transport || *session.Transport == HubTransportKind::WebSockets) {
            link->Respond(405);
            return;
        }
        // The POST is answered before its content is handled, since a frame in it may end the
        // session. Replies to those frames travel by the stream or a poll, not in this answer.
        link->Respond(200, "text/plain");
        FromClient(session, request.Body);
        return;
    }
    if (request.Method == "DELETE") {
        link->Respond(202, "text/plain");
        End(token, true);
        return;
    }
    link->Respond(405);
}

// Answers a poll by the first case that applies: waiting bytes, then 204 for an ended session,
// then an immediate empty answer to a first poll, else it is held. Waiting bytes come before the
// end so that a final close message still arrives: that poll gets 200 with the message, and the
// next one gets 204 and erases the session.
void TechnicianHubDouble::Poll(HubDoubleLink* link, HubDoubleSession& session)
{
    if (session.Link && session.Link != link && session.Link->CurrentMode() == HubDoubleLink::Mode::Held)
        session.Link->Respond(200, "text/plain"); // a newer poll replaces the held one
    session.Link = nullptr;
    if (!session.Outbox.isEmpty()) {
        link->Respond(200, "text/plain", std::exchange(session.Outbox, {}));
        return;
    }
    if (session.Ended) {
        link->Respond(204);
        sessions_.erase(session.ConnectionToken);
        return;
    }
    if (!session.Polled) {
        session.Polled = true;
        link->Respond(200, "text/plain");
        return;
    }
    link->Hold();
    session.Link = link;
    // One timer serves the whole session and restarts with each held poll. When it fires, an empty
    // 200 makes the client poll again; if the poll has been answered meanwhile, the checks make it
    // do nothing.
    if (!session.PollLimit) {
        session.PollLimit = std::make_unique<QTimer>();
        session.PollLimit->setSingleShot(true);
        const QString token = session.ConnectionToken;
        connect(session.PollLimit.get(), &QTimer::timeout, this, [this, token] {
            HubDoubleSession* s = Find(token);
            if (s && s->Link && s->Link->CurrentMode() == HubDoubleLink::Mode::Held) {
                s->Link->Respond(200, "text/plain");
                s->Link = nullptr;
            }
        });
    }
    session.PollLimit->start(pollHold_);
}

void TechnicianHubDouble::FlushPoll(HubDoubleSession& session)
{
    // Without a held poll the bytes stay in Outbox, and the next call of Poll delivers them.
    if (session.Outbox.isEmpty() || !session.Link || session.Link->CurrentMode() != HubDoubleLink::Mode::Held)
        return;
    // The exchange empties Outbox in the same step, so nothing is delivered twice.
    session.Link->Respond(200, "text/plain", std::exchange(session.Outbox, {}));
    session.Link = nullptr;
}

void TechnicianHubDouble::ToClient(HubDoubleSession& session, const QByteArray& bytes)
{
    // Before a transport is bound there is no way to reach the client, and the bytes are dropped.
    if (!session.Transport)
        return;
    if (*session.Transport == HubTransportKind::LongPolling) {
        session.Outbox += bytes;
        FlushPoll(session);
    } else if (session.Link) {
        session.Link->SendText(bytes);
    }
}

void TechnicianHubDouble::FromClient(HubDoubleSession& session, const QByteArray& bytes)
{
    // A copy, because End can destroy the session that holds the original.
    const QString token = session.ConnectionToken;
    if (!session.Reader.Append(bytes)) {
        End(token, false);
        return;
    }
    for (const QByteArray& frame : session.Reader.TakeFrames()) {
        // Handling a frame can end the session, which may leave the `session` reference dangling.
        // Looking it up again for each frame drops the rest of the batch instead of using it.
        HubDoubleSession* s = Find(token);
        if (!s || s->Ended)
            return;
        if (!s->Handshaken) {
            ++handshakes_;
            QString protocol;
            int version = 0;
            std::optional<QString> error;
            // The checks run in order and the first failure sets the text. A request for "json" in
            // version 2 is answered with "The protocol 'json' is not supported.", since the text
            // names only the protocol.
            if (!HubProtocol::TryParseHandshakeRequest(frame, protocol, version))
                error = QStringLiteral("Handshake request is invalid.");
            else if (protocol != u"json" || version != 1)
                error = QStringLiteral("The protocol '%1' is not supported.").arg(protocol);
            else if (failHandshakes_ > 0) {
                --failHandshakes_;
                error = handshakeError_;
            }
            // The response goes out before End, so the client can read why it was refused.
            // Handshaken is still false then, so no ClientGone follows a connection that was never
            // announced.
            ToClient(*s, HubProtocol::HandshakeResponse(error));
            if (error) {
                End(token, true);
                return;
            }
            s->Handshaken = true;
            s->Pings = std::make_unique<QTimer>();
            connect(s->Pings.get(), &QTimer::timeout, this, [this, token] {
                HubDoubleSession* p = Find(token);
                if (p && !silent_)
                    ToClient(*p, HubProtocol::Write(HubMessage::Ping()));
            });
            s->Pings->start(keepAlive_);
            Q_EMIT ClientConnected();
            // Messages may arrive in the same bytes as the handshake; the loop goes on with them.
            continue;
        }
        const auto message = HubProtocol::TryParse(frame);
        if (message)
            OnMessage(*s, *message);
    }
}

void TechnicianHubDouble::OnMessage(HubDoubleSession& session, const HubMessage& message)
{
    // A silent hub swallows messages without answering or counting them, and its ping timer sends
    // nothing either. Handshakes are still answered, as FromClient handles them before this point.
    if (silent_)
        return;
    switch (message.Type) {
    case HubMessageType::Invocation:
        // This is the hub method named Ping, matched in any letter case and answered with a
        // completion. It is counted apart from the protocol's own ping message further down.
        if (message.Target.compare(u"Ping", Qt::CaseInsensitive) == 0) {
            ++pingInvocations_;
            std::optional<QString> error;
            if (refusePings_ > 0) {
                --refusePings_;
                error = pingError_;
            }
            // An invocation without an id expects no answer, but it still counts and still uses up
            // a scripted refusal.
            if (!message.InvocationId.isEmpty())
                ToClient(session, HubProtocol::Write(
                                      HubMessage::Completion(message.InvocationId, std::nullopt, error)));
            Q_EMIT PingInvoked();
            return;
        }
        // Other methods are kept for the test to inspect, and a caller that waits gets an error
        // completion instead of waiting in vain.
        clientInvocations_.append({message.Target, message.Arguments});
        if (!message.InvocationId.isEmpty())
            ToClient(session, HubProtocol::Write(HubMessage::Completion(
                                  message.InvocationId, std::nullopt, QStringLiteral("Unknown hub method"))));
        return;
    case HubMessageType::StreamInvocation:
        ToClient(session, HubProtocol::Write(HubMessage::Completion(message.InvocationId, std::nullopt,
                                                                    QStringLiteral("Unknown hub method"))));
        return;
    case HubMessageType::Close:
        End(session.ConnectionToken, true);
        return;
    case HubMessageType::Ping:
        ++clientPings_;
        return;
    default:
        return;
    }
}

// Ends a session once; a second call finds it erased or marked Ended and returns. An abrupt end
// aborts the link and erases the session at once, while a graceful end of long polling may keep it
// until the client's next poll.
void TechnicianHubDouble::End(const QString& token, bool graceful)
{
    HubDoubleSession* session = Find(token);
    if (!session || session->Ended)
        return;
    session->Ended = true;
    const bool wasConnected = session->Handshaken;
    session->Pings.reset();
    QPointer<HubDoubleLink> link = session->Link;
    // An unset transport compares as unequal, so a session that only negotiated takes the other
    // branch and is erased.
    const bool polling = session->Transport == HubTransportKind::LongPolling;
    if (polling && graceful) {
        // The client learns of the end from its next poll: what is left to send, then 204.
        if (link && link->CurrentMode() == HubDoubleLink::Mode::Held) {
            // With nothing left to send, the held poll itself brings the 204 and the session can
            // go. In the other cases the session stays, marked Ended, until Poll has sent the rest
            // and the 204.
            if (session->Outbox.isEmpty()) {
                link->Respond(204);
                sessions_.erase(token);
            } else {
                FlushPoll(*session);
            }
        }
    } else {
        if (link) {
            // Cleared first, because aborting can report the disconnect at once and would call End
            // again from within itself.
            link->OnGone = nullptr;
            if (graceful)
                link->CloseGracefully();
            else
                link->Abort();
        }
        sessions_.erase(token);
    }
    // Emitted last, when the session no longer counts as connected, and only for a client whose
    // ClientConnected was emitted.
    if (wasConnected)
        Q_EMIT ClientGone();
}

void TechnicianHubDouble::CloseAll(const std::optional<QString>& error, bool allowReconnect)
{
    // The tokens are gathered first because End erases from sessions_, which must not happen while
    // iterating over it.
    QStringList tokens;
    for (const auto& [token, session] : sessions_)
        if (session->Handshaken && !session->Ended)
            tokens.append(token);
    for (const QString& token : tokens) {
        // For long polling this answers a held poll with the close message, or leaves it in
        // Outbox; End then marks the session, and the following poll gets 204.
        if (HubDoubleSession* s = Find(token))
            ToClient(*s, HubProtocol::Write(HubMessage::Close(error, allowReconnect)));
        End(token, true);
    }
}

void TechnicianHubDouble::DropAll()
{
    QStringList tokens;
    for (const auto& [token, session] : sessions_)
        tokens.append(token);
    for (const QString& token : tokens)
        End(token, false);
    // End skips sessions already marked Ended that still wait for a last poll; they are removed
    // here.
    sessions_.clear();
    // Catches connections bound to no session, such as idle ones between requests. The links
    // delete themselves later from the event loop, so the list stays valid during the loop.
    for (HubDoubleLink* link : findChildren<HubDoubleLink*>(Qt::FindDirectChildrenOnly))
        link->Abort();
}

int TechnicianHubDouble::Invoke(const QString& target, const HubJson& arguments)
{
    // The empty invocation id tells clients that no completion is expected.
    return SendRaw(HubProtocol::Write(HubMessage::Invocation({}, target, arguments)));
}

int TechnicianHubDouble::SendRaw(const QByteArray& frame)
{
    int count = 0;
    for (auto& [token, session] : sessions_) {
        // The frame is passed on unchecked to sessions past their handshake. The count is of
        // sessions addressed: a long-polling one is included even if the bytes still wait in its
        // Outbox.
        if (!session->Handshaken || session->Ended)
            continue;
        ToClient(*session, frame);
        ++count;
    }
    return count;
}

int TechnicianHubDouble::Invoke(const QString& target, const QByteArray& argumentsJson)
{
    return Invoke(target, HubProtocol::ParseJson(argumentsJson));
}

int TechnicianHubDouble::InvokeWhere(const std::function<bool(const QByteArray&)>& who, const QString& target,
                                     const QByteArray& argumentsJson)
{
    const QByteArray frame =
        HubProtocol::Write(HubMessage::Invocation({}, target, HubProtocol::ParseJson(argumentsJson)));
    int count = 0;
    for (auto& [token, session] : sessions_) {
        // `who` judges the token given at negotiation, not one sent with a later request, and is
        // not asked about sessions that are not connected.
        if (!session->Handshaken || session->Ended || !who(session->AccessToken))
            continue;
        ToClient(*session, frame);
        ++count;
    }
    return count;
}

int TechnicianHubDouble::ConnectedCount() const
{
    int count = 0;
    for (const auto& [token, session] : sessions_)
        count += session->Handshaken && !session->Ended ? 1 : 0;
    return count;
}

} // namespace Tarnivex::HubDouble
