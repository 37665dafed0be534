#pragma once

// The console's server services wired as the composition root wires them, against a loopback double.

#include "AwaitTask.h"
#include "ManualTimeSource.h"

#include "server/auth/AuthClient.h"
#include "server/auth/TokenManager.h"
#include "server/http/ApiClient.h"
#include "server/http/BearerTokenHandler.h"
#include "server/http/ClientInfo.h"
#include "server/http/ServerHttp.h"
#include "server/storage/MemoryOnlyTokenStore.h"

#include "ServerDouble.h"

#include <gtest/gtest.h>

namespace Kestova::Testing {

using namespace Tarnivex;
using namespace Tarnivex::Server;

using ServerDouble::Technician;

struct DoubleServices {
    explicit DoubleServices(
        std::chrono::milliseconds requestLimit = std::chrono::seconds(5),
        Core::TimeSource& sessionTime = Core::TimeSource::System(),
        std::shared_ptr<ITokenStore> tokenStore = std::make_shared<MemoryOnlyTokenStore>())
        : store(std::move(tokenStore))
    {
        server.Seed();
        const quint16 port = server.Listen();
        EXPECT_NE(port, 0);
        endpoint.emplace(ServerEndpoint::Parse(server.Origin()));
        HttpClient::Settings settings;
        settings.Timeout = requestLimit;
        primary = ServerHttp::CreatePrimaryHandler();
        plain =
            ServerHttp::CreateHttpClient(primary, *endpoint, client, Core::TimeSource::System(), settings);
        auth = std::make_shared<AuthClient>(plain, Core::TimeSource::System());
        tokens = std::make_shared<TokenManager>(auth, store, *endpoint, sessionTime);
        bearer = std::make_shared<BearerTokenHandler>(tokens, *endpoint, primary);
        authorised =
            ServerHttp::CreateHttpClient(bearer, *endpoint, client, Core::TimeSource::System(), settings);
        api = std::make_shared<ApiClient>(authorised, tokens, Core::TimeSource::System());
    }

    Technician& Tech(int index) { return server.State().Technicians[index]; }

    Contracts::LoginRequest Login(const Technician& who, bool remember = false) const
    {
        return Contracts::LoginRequest(who.Email, who.Password, {}, {}, client.DeviceName(), remember, {},
                                       true);
    }

    // Signs in the first seeded technician (no second factor).
    AuthResult SignIn(bool remember = false)
    {
        AuthResult result = Kestova::Testing::Await(tokens->LoginAsync(Login(Tech(0), remember)));
        EXPECT_TRUE(result.Tokens()) << result.ToString().toStdString();
        return result;
    }

    ServerDouble::ServerDouble server;
    ClientInfo client{u"2.5.0"_qs, u"poste-test"_qs};
    std::optional<ServerEndpoint> endpoint;
    std::shared_ptr<ITokenStore> store;
    std::shared_ptr<PrimaryHandler> primary;
    std::shared_ptr<HttpClient> plain;
    std::shared_ptr<AuthClient> auth;
    std::shared_ptr<TokenManager> tokens;
    std::shared_ptr<BearerTokenHandler> bearer;
    std::shared_ptr<HttpClient> authorised;
    std::shared_ptr<ApiClient> api;
};

} // namespace Kestova::Testing
