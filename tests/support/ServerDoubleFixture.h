/*
 * Starts a loopback server double and builds two HTTP clients on one shared primary handler.
 * Sign-in goes through the plain client into the token manager, and API calls go through the
 * authorised client, whose bearer handler is built on that same token manager. Construction does
 * all the wiring, so a test can sign in at once and then call the API. SignIn blocks in Await, so
 * it needs a running Qt application.
 */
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

struct DoubleServices {
    // Only the token manager gets sessionTime. The clients and their request limit stay on the
    // system clock, so advancing a ManualTimeSource ages the session without timing out a request.
    explicit DoubleServices(std::chrono::milliseconds requestLimit = std::chrono::seconds(5),
                            Tarnivex::Core::TimeSource& sessionTime = Tarnivex::Core::TimeSource::System(),
                            std::shared_ptr<Tarnivex::Server::ITokenStore> tokenStore =
                                std::make_shared<Tarnivex::Server::MemoryOnlyTokenStore>())
        : store(std::move(tokenStore))
    {
        server.Seed();
        const quint16 port = server.Listen();
        // An EXPECT, because gtest's fatal assertions cannot be used in a constructor; the wiring
        // below still runs after a failure.
        EXPECT_NE(port, 0);
        endpoint.emplace(Tarnivex::Server::ServerEndpoint::Parse(server.Origin()));
        Tarnivex::Server::HttpClient::Settings settings;
        settings.Timeout = requestLimit;
        primary = Tarnivex::Server::ServerHttp::CreatePrimaryHandler();
        plain = Tarnivex::Server::ServerHttp::CreateHttpClient(
            primary, *endpoint, client, Tarnivex::Core::TimeSource::System(), settings);
        // Authentication uses the plain client because the bearer handler needs the token manager,
        // which needs this client: going through the bearer would close a circle.
        auth = std::make_shared<Tarnivex::Server::AuthClient>(plain, Tarnivex::Core::TimeSource::System());
        tokens = std::make_shared<Tarnivex::Server::TokenManager>(auth, store, *endpoint, sessionTime);
        bearer = std::make_shared<Tarnivex::Server::BearerTokenHandler>(tokens, *endpoint, primary);
        authorised = Tarnivex::Server::ServerHttp::CreateHttpClient(
            bearer, *endpoint, client, Tarnivex::Core::TimeSource::System(), settings);
        api = std::make_shared<Tarnivex::Server::ApiClient>(authorised, tokens,
                                                            Tarnivex::Core::TimeSource::System());
    }

    // A reference into the double's live state: a change made through it before Login or SignIn is
    // what they read. The index is not checked here.
    Tarnivex::ServerDouble::Technician& Tech(int index) { return server.State().Technicians[index]; }

    Tarnivex::Contracts::LoginRequest Login(const Tarnivex::ServerDouble::Technician& who,
                                            bool remember = false) const
    {
        return Tarnivex::Contracts::LoginRequest(who.Email, who.Password, {}, {}, client.DeviceName(),
                                                 remember, {}, true);
    }

    // The profile the server gives a seeded technician once signed in, as an administrator when asked.
    Tarnivex::Contracts::AppUserProfile Profile(int index, bool admin = false)
    {
        const Tarnivex::ServerDouble::Technician& who = Tech(index);
        return Tarnivex::Contracts::AppUserProfile(who.Id, who.DisplayName, who.Email,
                                                   admin ? u"OrganizationAdmin"_qs : u"Technician"_qs,
                                                   who.RoleLabel, organisation, u"Kestova"_qs);
    }

    // Signs in the first seeded technician (no second factor).
    Tarnivex::Server::AuthResult SignIn(bool remember = false)
    {
        Tarnivex::Server::AuthResult result =
            Kestova::Testing::Await(tokens->LoginAsync(Login(Tech(0), remember)));
        // Does not stop the test, so a caller still receives the result of a failed sign-in.
        EXPECT_TRUE(result.Tokens()) << result.ToString().toStdString();
        return result;
    }

    // Declared first and so destroyed last, after the fixture has let go of its clients.
    Tarnivex::ServerDouble::ServerDouble server;
    QUuid organisation = QUuid::createUuid();
    Tarnivex::Server::ClientInfo client{u"2.5.0"_qs, u"poste-test"_qs};
    // Empty until the constructor body has the listening double's origin to parse.
    std::optional<Tarnivex::Server::ServerEndpoint> endpoint;
    std::shared_ptr<Tarnivex::Server::ITokenStore> store;
    std::shared_ptr<Tarnivex::Server::PrimaryHandler> primary;
    std::shared_ptr<Tarnivex::Server::HttpClient> plain;
    std::shared_ptr<Tarnivex::Server::AuthClient> auth;
    std::shared_ptr<Tarnivex::Server::TokenManager> tokens;
    std::shared_ptr<Tarnivex::Server::BearerTokenHandler> bearer;
    std::shared_ptr<Tarnivex::Server::HttpClient> authorised;
    std::shared_ptr<Tarnivex::Server::ApiClient> api;
};

} // namespace Kestova::Testing
