#pragma once

// The agent double (tools/agent-double) as a child process of the test, and requests to its local interface.

#include "ChildProcess.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTcpSocket>
#include <QUrl>

#include <utility>
#include <vector>

namespace Kestova::Testing::Session {

// The agent double as a child process that dies with the test; its first line of output is its address.
class AgentDouble {
public:
    explicit AgentDouble(const QStringList& arguments = {})
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(KESTOVA_AGENT_DOUBLE), arguments);
        if (process_.waitForStarted(10'000) && process_.waitForReadyRead(30'000))
            origin_ = QString::fromLatin1(process_.readLine()).trimmed();
    }
    ~AgentDouble()
    {
        process_.kill();
        process_.waitForFinished(10'000);
    }
    const QString& Origin() const { return origin_; }

    // One request to its local interface; the status and the JSON body.
    std::pair<int, QJsonObject> Http(const QByteArray& method, const QByteArray& path,
                                     const QJsonObject& body = {})
    {
        const QUrl url(origin_);
        QTcpSocket socket;
        socket.connectToHost(url.host(), quint16(url.port()));
        if (!socket.waitForConnected(10'000))
            return {0, {}};
        const QByteArray content =
            body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
        socket.write(method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                     "Content-Type: application/json\r\nContent-Length: " +
                     QByteArray::number(content.size()) + "\r\n\r\n" + content);
        // Read until the announced body is complete: the agent's server may keep the connection open.
        QByteArray reply;
        const auto complete = [&] {
            const qsizetype end = reply.indexOf("\r\n\r\n");
            if (end < 0)
                return false;
            const QByteArray lower = reply.left(end).toLower();
            const qsizetype at = lower.indexOf("content-length:");
            return at >= 0 &&
                   reply.size() >= end + 4 + lower.mid(at + 15).split('\r').value(0).trimmed().toLongLong();
        };
        while (!complete() && socket.state() == QAbstractSocket::ConnectedState &&
               socket.waitForReadyRead(10'000))
            reply += socket.readAll();
        reply += socket.readAll();
        const qsizetype head = reply.indexOf("\r\n\r\n");
        if (reply.size() < 12 || head < 0)
            return {0, {}};
        return {reply.mid(9, 3).toInt(), QJsonDocument::fromJson(reply.mid(head + 4)).object()};
    }

    // The report of the newest link of that kind ("file-link", "screen").
    QJsonObject Report(const QString& kind)
    {
        QJsonObject newest;
        for (const auto& s : Http("GET", "/script/received").second.value(u"sessions").toArray())
            if (s.toObject().value(u"kind").toString() == kind)
                newest = s.toObject();
        return newest;
    }
    QJsonObject FileLinkReport() { return Report(QStringLiteral("file-link")); }
    // The JSON messages the newest link of that kind received on one channel, in order.
    std::vector<QJsonObject> ReceivedOn(const QString& kind, const QString& channel)
    {
        std::vector<QJsonObject> messages;
        for (const auto& m : Report(kind).value(u"messages").toArray()) {
            const QJsonObject message = m.toObject();
            if (message.value(u"channel").toString() == channel)
                messages.push_back(QJsonDocument::fromJson(
                                       QByteArray::fromBase64(message.value(u"base64").toString().toLatin1()))
                                       .object());
        }
        return messages;
    }
    // One message from the agent on a channel of that link.
    bool Send(const QString& link, const QString& channel, const QByteArray& bytes)
    {
        return Http("POST", "/script/send",
                    {{QStringLiteral("link"), link},
                     {QStringLiteral("channel"), channel},
                     {QStringLiteral("base64"), QString::fromLatin1(bytes.toBase64())}})
                   .first == 200;
    }
    bool SendFiles(const QString& link, const QByteArray& frame)
    {
        return Send(link, QStringLiteral("files"), frame);
    }

private:
    TestProcess process_;
    QString origin_;
};

} // namespace Kestova::Testing::Session
