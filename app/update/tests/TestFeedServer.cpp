/*
 * Answers HTTPS requests from a table of paths held in memory. Start has openssl make the
 * certificates and then listens; each connection gets its own TLS socket, whose handler collects a
 * request, records its path and replies in full, in part, or in pieces released by SendPiece.
 * Everything runs through Qt signals, so the thread that owns the server must keep its event loop
 * turning while a client waits.
 */
#include "TestFeedServer.h"

#include "ChildProcess.h"

#include <QFile>
#include <QSslSocket>

TestFeedServer::TestFeedServer() = default;

bool TestFeedServer::MakeCertificates()
{
    const QString d = dir_.path();
    const QString ext = d + QStringLiteral("/ext.cnf");
    QFile extFile(ext);
    if (!extFile.open(QIODevice::WriteOnly))
        return false;
    // Both names a client may use for this server are listed, since TLS clients compare the host
    // in the URL with these entries.
    extFile.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    extFile.close();
    // The order matters: the last step signs the request from the second with the authority from
    // the first, reading the files they left. "-nodes" leaves the keys unencrypted, so they load
    // without a passphrase.
    const QList<QStringList> steps = {
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
         "-subj", "/CN=Kestova Test Authority", "-keyout", d + "/ca.key", "-out", d + "/ca.pem"},
        {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj",
         "/CN=localhost", "-keyout", d + "/server.key", "-out", d + "/server.csr"},
        {"x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key",
         "-CAcreateserial", "-days", "2", "-extfile", ext, "-out", d + "/server.pem"},
    };
    for (const QStringList& step : steps) {
        Kestova::Testing::TestProcess openssl;
        openssl.start(QStringLiteral("openssl"), step);
        if (!openssl.waitForFinished(30'000) || openssl.exitCode() != 0)
            return false;
    }
    // A file that cannot be read gives empty bytes, hence a null certificate or key, which the
    // final check turns into false.
    auto read = [&](const QString& name) {
        QFile f(d + u'/' + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    authority_ = QSslCertificate(read(QStringLiteral("ca.pem")));
    certificate_ = QSslCertificate(read(QStringLiteral("server.pem")));
    key_ = QSslKey(read(QStringLiteral("server.key")), QSsl::Ec);
    return !authority_.isNull() && !certificate_.isNull() && !key_.isNull();
}

bool TestFeedServer::Start()
{
    // Port 0 lets the system pick a free port, so several test runs can listen side by side. Url
    // takes the chosen port from serverPort, so it is useful only after Start.
    return MakeCertificates() && listen(QHostAddress::LocalHost, 0);
}

QUrl TestFeedServer::Url(const QString& path) const
{
    return QUrl(QStringLiteral("https://localhost:%1%2").arg(serverPort()).arg(path));
}

void TestFeedServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(certificate_);
    socket->setPrivateKey(key_);
    // A request may arrive over several readyRead signals, so its bytes collect here. The buffer
    // lives exactly as long as the socket, freed when that is destroyed.
    auto* buffer = new QByteArray;
    connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
        *buffer += socket->readAll();
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // The request line "GET /linux/releases.json HTTP/1.1" splits into three parts, and the
        // path is the second.
        const QList<QByteArray> line = buffer->left(buffer->indexOf("\r\n")).split(' ');
        // Removes this request with its blank line, so the next one on the same connection starts
        // at the front of the buffer.
        buffer->remove(0, end + 4);
        const QString path = line.size() > 1 ? QString::fromLatin1(line[1]) : QString();
        requests_ << path;
        if (!files_.contains(path)) {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        const QByteArray body = files_.value(path);
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n");
        // The header has already announced the full length, so the client keeps waiting for bytes
        // that never come.
        if (stalls_.contains(path)) {
            socket->write(body.left(stalls_.value(path)));
            return;
        }
        if (trickles_.contains(path)) {
            const Slow slow = trickles_.value(path);
            socket->write(body.left(slow.from));
            // There is one slot, so a later trickled request replaces an earlier one. The slot
            // holds the socket weakly: once the socket is gone, Trickling turns false.
            trickling_ = Trickled{socket, body, slow, slow.from};
            return;
        }
        socket->write(body);
    });
    socket->startServerEncryption();
}

bool TestFeedServer::SendPiece()
{
    if (!Trickling())
        return false;
    Trickled& t = *trickling_;
    // With from 100, to 250 and chunk 100, the calls move `sent` from 100 to 200 and then to 250,
    // the last piece being cut to 50 bytes. That same call sends what follows byte 250 and empties
    // the slot.
    const qint64 next = std::min(t.sent + t.slow.chunk, t.slow.to);
    t.socket->write(t.body.mid(t.sent, next - t.sent));
    t.sent = next;
    if (next >= t.slow.to) {
        t.socket->write(t.body.mid(next));
        trickling_.reset();
    }
    return true;
}
