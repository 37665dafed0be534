#pragma once

#include "server/http/ClientInfo.h"
#include "server/http/HttpClient.h"
#include "server/http/HttpHeaders.h"
#include "server/http/PrimaryHandler.h"
#include "server/http/ServerEndpoint.h"

#include <memory>

namespace Tarnivex::Server {

// The language announced to the server and the shared HTTP set-up of the console's clients.
class ServerHttp {
public:
    // The tag sent in "Accept-Language"; set once at start-up before any client exists.
    static QString DisplayLanguage();
    // Throws std::invalid_argument for a blank value or one that is not a language with optional quality.
    static void SetDisplayLanguage(const QString& value);

    // Leaves exactly one "Accept-Language" field, the display language.
    static void AnnounceLanguage(HttpHeaders& headers);

    static std::shared_ptr<PrimaryHandler>
    CreatePrimaryHandler(Core::TimeSource& time = Core::TimeSource::System());

    // A client on `handler` (shared, not owned) with the endpoint's base address, 30 s per request, bodies
    // up to 1 MiB, and the version, language and User-Agent headers.
    static std::shared_ptr<HttpClient> CreateHttpClient(std::shared_ptr<HttpHandler> handler,
                                                        const ServerEndpoint& endpoint,
                                                        const ClientInfo& client,
                                                        Core::TimeSource& time = Core::TimeSource::System(),
                                                        HttpClient::Settings settings = {});
};

} // namespace Tarnivex::Server
