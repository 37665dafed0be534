#pragma once

#include "server/http/HttpHeaders.h"

#include <QByteArray>
#include <QUrl>

#include <optional>

namespace Tarnivex::Server {

// One HTTP request as it passes along the handler chain. Content is always buffered, so that the bearer
// handler can send the same request twice.
struct HttpRequest {
    QByteArray Method = "GET";
    QUrl Url; // relative until the client resolves it against its base address
    HttpHeaders Headers;
    std::optional<QByteArray> Content; // none: no content at all
    // Set by the client: the largest response body that the primary handler accepts (-1: no limit).
    qint64 MaxResponseBytes = -1;
};

} // namespace Tarnivex::Server
