#pragma once

#include "server/http/HttpHeaders.h"

#include <QByteArray>

namespace Tarnivex::Server {

// A complete answer: status, header fields and the whole body (bounded by the client's limit).
struct HttpResponse {
    int StatusCode = 0;
    HttpHeaders Headers;
    QByteArray Body;

    bool IsSuccess() const { return StatusCode >= 200 && StatusCode <= 299; }
    // The media type of the content without its parameters ("application/json"), empty when none is given.
    QByteArray MediaType() const
    {
        QByteArray type = Headers.Value("Content-Type");
        const auto semicolon = type.indexOf(';');
        if (semicolon >= 0)
            type.truncate(semicolon);
        return type.trimmed();
    }
};

} // namespace Tarnivex::Server
