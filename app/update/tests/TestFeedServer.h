#pragma once
// A small HTTPS file server on 127.0.0.1 for the update tests, with a certificate authority and a server
// certificate made at test time by the openssl command. Faults on demand: a path that stalls after some
// bytes, and missing paths answering 404.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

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
    QStringList requests_;
};
