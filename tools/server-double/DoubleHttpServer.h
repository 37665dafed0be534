#pragma once

#include "DoubleMessages.h"

#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include <functional>
#include <memory>

namespace Tarnivex::ServerDouble {

// A small HTTP/1.1 server on 127.0.0.1: keep-alive, Content-Length request bodies, and answers that can
// stall, break off or never end. Optionally TLS with a given certificate.
class DoubleHttpServer final : public QTcpServer {

public:
    using Handler = std::function<DoubleResponse(const DoubleRequest&)>;

    explicit DoubleHttpServer(Handler handler, QObject* parent = nullptr);
    ~DoubleHttpServer() override;

    // Serves TLS on every later connection.
    void UseTls(const QSslCertificate& certificate, const QSslKey& key);

    // Closes every open connection (stalled ones included).
    void DropAllConnections();
    // Sends the answers held back by Fault::Hold, in the order their requests came.
    void ReleaseHeld();

    // Hands a connection over for good when its next request's path is one `wants` claims: `take` receives
    // the socket and every byte read from it so far, this request's head included.
    using Takeover = std::function<void(QTcpSocket*, QByteArray)>;
    void SetTakeover(std::function<bool(const QString& path)> wants, Takeover take);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Connection;
    using ConnectionPtr = std::shared_ptr<Connection>;
    void OnReadable(const ConnectionPtr& connection);
    void Answer(const ConnectionPtr& connection, const DoubleRequest& request, DoubleResponse response);
    void Write(const ConnectionPtr& connection, const DoubleResponse& response, bool close);
    void FeedEndless(const ConnectionPtr& connection);

    Handler handler_;
    std::function<bool(const QString&)> wants_;
    Takeover take_;
    bool tls_ = false;
    QSslCertificate certificate_;
    QSslKey key_;
    QList<ConnectionPtr> connections_;
    struct HeldAnswer;
    QList<std::shared_ptr<HeldAnswer>> held_;
};

} // namespace Tarnivex::ServerDouble
