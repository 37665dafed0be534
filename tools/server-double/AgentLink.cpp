/*
 * Sends one HTTP request over a socket of its own and blocks the calling thread until the answer
 * is in. The limit applies to each wait, not to the whole exchange.
 */
#include "AgentLink.h"

#include <QJsonDocument>
#include <QTcpSocket>
#include <QUrl>

namespace Tarnivex::ServerDouble {

DoubleResponse AskAgent(const QString& origin, const QByteArray& method, const QString& path,
                        const QJsonObject& body, QJsonObject& answer)
{
    constexpr int limit = 10000;
    const QUrl url(origin);
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port(80)));
    if (!socket.waitForConnected(limit))
        return DoubleResponse::Problem(502, u"agent_unavailable"_qs);
    // An empty object is sent as no body at all, with a length of 0.
    const QByteArray content =
        body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    socket.write(method + " " + path.toUtf8() + " HTTP/1.1\r\nHost: " + url.host().toUtf8() +
                 "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " +
                 QByteArray::number(content.size()) + "\r\n\r\n" + content);
    QByteArray reply;
    qsizetype headEnd = -1;
    qsizetype length = -1;
    // Stops once the announced length has arrived; without a Content-Length it reads until the
    // agent closes the connection or a wait runs out.
    while (socket.waitForReadyRead(limit)) {
        reply += socket.readAll();
        if (headEnd < 0 && (headEnd = reply.indexOf("\r\n\r\n")) >= 0) {
            for (const QByteArray& line : reply.left(headEnd).split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
        }
        if (headEnd >= 0 && length >= 0 && reply.size() >= headEnd + 4 + length)
            break;
    }
    if (headEnd < 0 || reply.size() < 12)
        return DoubleResponse::Problem(502, u"agent_unavailable"_qs);
    // In "HTTP/1.1 200 OK" the status takes characters 9 to 11, hence the minimum of twelve bytes
    // above.
    const int status = reply.mid(9, 3).toInt();
    answer = QJsonDocument::fromJson(reply.mid(headEnd + 4)).object();
    // The caller's answer is filled in on errors as well.
    if (status >= 400)
        return DoubleResponse::Problem(status, answer.value(u"code").toString(),
                                       answer.value(u"detail").toString());
    return DoubleResponse::Empty(status);
}

} // namespace Tarnivex::ServerDouble
