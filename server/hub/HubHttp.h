#pragma once

#include "server/hub/HubConnectionOptions.h"

#include <QByteArray>
#include <QNetworkRequest>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <stop_token>

class QNetworkAccessManager;

namespace Tarnivex::Server::Hub {

struct HubHttpResponse {
    int Status = 0;
    QByteArray Body;
};

// The HTTP requests of the negotiation and of the HTTP transports.
class HubHttp {
public:
    // What Qt's network thread reads ahead of the reader of a reply: left unbounded, a body or an event
    // stream that never pauses grows the process without limit before any size limit is looked at.
    static constexpr qint64 ReadBufferBytes = 64 * 1024;

    // A request to `url` with the connection's headers and, when there is a token, "Authorization: Bearer".
    static QNetworkRequest Request(const QUrl& url, const HubConnectionOptions& options,
                                   const std::optional<QString>& accessToken);
    // Sends and reads the whole answer. Throws HubException when no HTTP answer arrives within `limit` or
    // the body is larger than `maxBody`, Core::OperationCanceledException on `stop`.
    static QCoro::Task<HubHttpResponse> SendAsync(QNetworkAccessManager& network, QByteArray verb,
                                                  QNetworkRequest request, QByteArray body,
                                                  std::chrono::milliseconds limit, qsizetype maxBody,
                                                  std::stop_token stop);
    // `url` with one more query item (the value percent-encoded).
    static QUrl WithQuery(const QUrl& url, const QString& name, const QString& value);
};

} // namespace Tarnivex::Server::Hub
