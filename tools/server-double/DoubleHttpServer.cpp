/*
 * Runs an event-driven HTTP server whose answers come from a handler callback and can be made to
 * fail in chosen ways. OnReadable gathers bytes and cuts them into requests, the handler makes an
 * answer for each, and Answer and Write put it on the socket or leave the connection waiting. The
 * per-connection Busy flag holds back later requests until the current answer is done, and Closed
 * guards timers and held answers against a socket that has gone. Code that ends a wait must clear
 * Busy and call OnReadable again, because bytes already buffered raise no new readyRead.
 */
#include "DoubleHttpServer.h"

#include <QSslSocket>
#include <QTimer>
#include <QUrl>

namespace Tarnivex::ServerDouble {

namespace {

constexpr qsizetype MaxHeaderBytes = 64 * 1024;
// Serves both as the size of one chunk and as the unsent backlog above which FeedEndless adds
// nothing.
constexpr qsizetype EndlessChunk = 64 * 1024;
constexpr std::chrono::milliseconds PartialAnswerDelay{250};

QByteArray ReasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 426:
        return "Upgrade Required";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

// Shared by the socket's handlers, timers and held answers, so it can outlive Socket. Check Closed
// before using that pointer, since the disconnected handler schedules the socket's deletion.
struct DoubleHttpServer::Connection {
    QTcpSocket* Socket = nullptr;
    QByteArray Buffer;
    bool Busy = false; // an answer is pending (delayed, stalled or endless)
    bool Endless = false;
    bool Closed = false; // the socket went away; nothing more is read or written
};

DoubleHttpServer::DoubleHttpServer(Handler handler, QObject* parent)
    : QTcpServer(parent), handler_(std::move(handler))
{
}

DoubleHttpServer::~DoubleHttpServer()
{
    // Aborting now runs the disconnected handlers while connections_ still exists; as children,
    // the sockets would otherwise be destroyed by the QObject base, after the members.
    DropAllConnections();
}

void DoubleHttpServer::UseTls(const QSslCertificate& certificate, const QSslKey& key)
{
    tls_ = true;
    certificate_ = certificate;
    key_ = key;
}

void DoubleHttpServer::DropAllConnections()
{
    // abort() emits disconnected at once and that handler removes the entry from connections_, so
    // the loop walks a copy.
    const auto open = connections_;
    for (const ConnectionPtr& c : open)
        c->Socket->abort();
}

void DoubleHttpServer::incomingConnection(qintptr descriptor)
{
    QTcpSocket* socket = nullptr;
    if (tls_) {
        auto* ssl = new QSslSocket(this);
        ssl->setSocketDescriptor(descriptor);
        ssl->setLocalCertificate(certificate_);
        ssl->setPrivateKey(key_);
        // The certificate and key have to be set before the handshake starts. Afterwards readyRead
        // delivers decrypted bytes, so OnReadable treats both socket kinds alike.
        ssl->startServerEncryption();
        socket = ssl;
    } else {
        socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
    }
    auto connection = std::make_shared<Connection>();
    connection->Socket = socket;
    connections_.append(connection);
    // The socket's own handlers hold the connection; it goes with the socket.
    QObject::connect(socket, &QIODevice::readyRead, socket, [this, connection] { OnReadable(connection); });
    QObject::connect(socket, &QIODevice::bytesWritten, socket, [this, connection] {
        if (connection->Endless)
            FeedEndless(connection);
    });
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, [this, connection] {
        connection->Closed = true;
        connections_.removeOne(connection);
        connection->Socket->deleteLater();
    });
}

void DoubleHttpServer::SetTakeover(std::function<bool(const QString&)> wants, Takeover take)
{
    wants_ = std::move(wants);
    take_ = std::move(take);
}

void DoubleHttpServer::OnReadable(const ConnectionPtr& connection)
{
    if (connection->Closed)
        return;
    connection->Buffer += connection->Socket->readAll();
    // Several requests may sit in the buffer; the loop stops as soon as one answer has to wait, so
    // answers keep the order of their requests.
    while (!connection->Busy && !connection->Closed) {
        const qsizetype headerEnd = connection->Buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            if (connection->Buffer.size() > MaxHeaderBytes)
                connection->Socket->abort();
            return;
        }
        const QList<QByteArray> lines = connection->Buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() != 3) {
            connection->Socket->abort();
            return;
        }
        DoubleRequest request;
        request.Method = requestLine[0];
        const QUrl target(QString::fromLatin1(requestLine[1]));
        request.Path = target.path();
        request.Query = QUrlQuery(target.query());
        // Decided before anything is cut from Buffer, so the taker can parse the request from its
        // first byte.
        if (wants_ && wants_(request.Path)) {
            QTcpSocket* socket = connection->Socket;
            QByteArray bytes = std::move(connection->Buffer);
            // Ends this server's use of the connection: DropAllConnections no longer finds it, and
            // OnReadable returns at once.
            connection->Closed = true;
            connections_.removeOne(connection);
            // The handlers connected with the socket as context hold this server's view of it.
            socket->disconnect(socket);
            take_(socket, std::move(bytes));
            return;
        }
        qint64 length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.Headers.emplaceBack(name, value);
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        const qsizetype bodyStart = headerEnd + 4;
        // An incomplete body consumes nothing, so the head is parsed again on the next readyRead.
        // With bodyStart 100 and length 20, a buffer of 110 bytes waits; one of 125 yields bytes
        // 100 to 119 and leaves 5 for the next request.
        if (connection->Buffer.size() - bodyStart < length)
            return;
        request.Body = connection->Buffer.mid(bodyStart, length);
        connection->Buffer.remove(0, bodyStart + length);
        Answer(connection, request, handler_(request));
    }
}

struct DoubleHttpServer::HeldAnswer {
    ConnectionPtr Connection;
    DoubleResponse Response;
    bool Close = false;
};

void DoubleHttpServer::ReleaseHeld()
{
    // Emptied before the loop, because OnReadable below may hold a new answer; that one waits for
    // the next release.
    const auto held = std::exchange(held_, {});
    for (const auto& answer : held) {
        if (answer->Connection->Closed)
            continue;
        answer->Connection->Busy = false;
        Write(answer->Connection, answer->Response, answer->Close);
        if (!answer->Connection->Busy)
            OnReadable(answer->Connection);
    }
}

void DoubleHttpServer::Answer(const ConnectionPtr& connection, const DoubleRequest& request,
                              DoubleResponse response)
{
    const bool close = request.Header("Connection").compare("close", Qt::CaseInsensitive) == 0;
    // Drop, Stall and Hold are settled before Delay is looked at, so they take effect at once; the
    // other faults are carried out by Write after any delay.
    if (response.Misbehaviour == Fault::Drop) {
        // A few bytes first: a client resends a request whose reused connection closed before any byte of
        // the answer, and the drop must reach the caller.
        connection->Socket->write("HTTP/1.1 ");
        // abort() discards unsent data, so the few bytes must be pushed out first.
        connection->Socket->flush();
        connection->Socket->abort();
        return;
    }
    if (response.Misbehaviour == Fault::Stall) {
        // Nothing clears Busy again after a stall, so later requests pile up in Buffer unparsed
        // until the connection closes.
        connection->Busy = true;
        return;
    }
    if (response.Misbehaviour == Fault::Hold) {
        connection->Busy = true;
        response.Misbehaviour = Fault::None;
        held_.append(std::make_shared<HeldAnswer>(HeldAnswer{connection, std::move(response), close}));
        return;
    }
    if (response.Delay.count() > 0) {
        connection->Busy = true;
        QTimer::singleShot(response.Delay, connection->Socket, [this, connection, response, close] {
            if (connection->Closed)
                return;
            connection->Busy = false;
            auto now = response;
            // Without the reset the second call would schedule another timer instead of reaching
            // Write.
            now.Delay = std::chrono::milliseconds(0);
            DoubleRequest none;
            if (close)
                none.Headers.emplaceBack("Connection", "close");
            Answer(connection, none, now);
            if (!connection->Busy)
                OnReadable(connection);
        });
        return;
    }
    Write(connection, response, close);
}

void DoubleHttpServer::Write(const ConnectionPtr& connection, const DoubleResponse& response, bool close)
{
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(response.Status) + " " + ReasonPhrase(response.Status) + "\r\n";
    for (const auto& [name, value] : response.Headers)
        head += name + ": " + value + "\r\n";
    if (response.Misbehaviour == Fault::Endless) {
        head += "Transfer-Encoding: chunked\r\n\r\n";
        connection->Socket->write(head);
        connection->Busy = true;
        connection->Endless = true;
        FeedEndless(connection);
        return;
    }
    head += "Content-Length: " + QByteArray::number(response.Body.size()) + "\r\n";
    if (close)
        head += "Connection: close\r\n";
    head += "\r\n";
    switch (response.Misbehaviour) {
    case Fault::StallAfterHeaders:
        connection->Socket->write(head);
        connection->Busy = true;
        return;
    case Fault::Partial: {
        // The partial answer comes a moment after the request: a client that gets an answer and its close
        // before it has seen its own request written out ignores the bytes, takes the close for a stale
        // kept-alive connection and resends the request, which would then be answered in full. The partial
        // answer must be what reaches the caller, on a busy machine too.
        connection->Busy = true;
        // Integer division rounds down: a 5-byte body sends 2 bytes after a Content-Length of 5,
        // so the close comes 3 bytes short.
        const QByteArray partial = head + response.Body.left(response.Body.size() / 2);
        QTimer::singleShot(PartialAnswerDelay, connection->Socket, [connection, partial] {
            if (connection->Closed)
                return;
            connection->Socket->write(partial);
            connection->Socket->disconnectFromHost();
        });
        return;
    }
    default:
        break;
    }
    connection->Socket->write(head + response.Body);
    if (close)
        connection->Socket->disconnectFromHost();
}

void DoubleHttpServer::FeedEndless(const ConnectionPtr& connection)
{
    if (connection->Closed)
        return;
    // Bounds memory when the client reads slowly: at most one further chunk joins a backlog of up
    // to 65536 bytes.
    if (connection->Socket->bytesToWrite() > EndlessChunk)
        return;
    const QByteArray chunk(EndlessChunk, ' ');
    // The size goes out in hexadecimal, 65536 as "10000". A chunk of size zero, which would end
    // the body, is never sent.
    connection->Socket->write(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
}

} // namespace Tarnivex::ServerDouble
