#pragma once
// A small HTTPS file server on 127.0.0.1 for the update tests, with a certificate authority and a server
// certificate made at test time by the openssl command. Faults on demand: a path that stalls after some
// bytes, and missing paths answering 404.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

#include <optional>

class TestFeedServer : public QTcpServer {
public:
    TestFeedServer();
    bool Start(); // makes the certificates and listens; false when either fails

    QUrl Url(const QString& path = QStringLiteral("/")) const;
    QList<QSslCertificate> Authority() const { return {authority_}; }

    void Serve(const QString& path, const QByteArray& body) { files_[path] = body; }
    void Remove(const QString& path) { files_.remove(path); }
    // The body of `path` stops after `bytes` bytes and the connection stays open.
    void StallAfter(const QString& path, qint64 bytes) { stalls_[path] = bytes; }
    // The body of `path` comes at once up to `from`, then `chunk` bytes at each SendPiece up to `to`, then
    // the rest at once: a slow stretch in the middle of a download, paced by the test.
    void Trickle(const QString& path, qint64 from, qint64 to, qint64 chunk)
    {
        trickles_[path] = {from, to, chunk};
    }
    // A trickled download is under way and waits for its next piece.
    bool Trickling() const { return trickling_ && trickling_->socket; }
    // Sends the next piece of the trickled download under way (the rest of its body after the last one);
    // false when none is under way.
    bool SendPiece();
    QStringList Requests() const { return requests_; }
    void ClearRequests() { requests_.clear(); }
    const QHash<QString, QByteArray>& Files() const { return files_; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    bool MakeCertificates();

    QTemporaryDir dir_;
    QSslCertificate authority_;
    QSslCertificate certificate_;
    QSslKey key_;
    QHash<QString, QByteArray> files_;
    QHash<QString, qint64> stalls_;
    struct Slow {
        qint64 from, to, chunk;
    };
    QHash<QString, Slow> trickles_;
    struct Trickled {
        QPointer<QSslSocket> socket;
        QByteArray body;
        Slow slow;
        qint64 sent;
    };
    std::optional<Trickled> trickling_;
    QStringList requests_;
};
