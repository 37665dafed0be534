#pragma once

// The sign-in page wired as the shell wires it, against the loopback server double, with a FIDO2 device
// layer standing in for the key and a hand-driven clock for the e-mail link poll.

#include "EventLoop.h"
#include "LinuxFido2FakeLibrary.h"
#include "ManualTimeSource.h"

#include "server/auth/AuthClient.h"
#include "server/auth/DirectoryLoginPins.h"
#include "server/auth/TokenManager.h"
#include "server/http/ClientInfo.h"
#include "server/http/ServerHttp.h"
#include "server/securitykeys/LinuxFido2.h"
#include "server/securitykeys/SecurityKeyClient.h"
#include "server/securitykeys/UnavailableSecurityKeys.h"
#include "server/storage/MemoryOnlyTokenStore.h"
#include "views/signin/ILoginHost.h"
#include "views/signin/LoginViewModel.h"

#include "ServerDouble.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

namespace Kestova::Testing {

struct LoginServices {
    // `keys`: the FIDO2 device layer with the keys plugged in; none: a composition without a key platform.
    explicit LoginServices(std::shared_ptr<FakeFido2Library> keys = nullptr,
                           std::shared_ptr<Tarnivex::Server::ITokenStore> tokenStore =
                               std::make_shared<Tarnivex::Server::MemoryOnlyTokenStore>())
        : store(std::move(tokenStore))
    {
        server.Seed();
        EXPECT_NE(server.Listen(), 0);
        endpoint.emplace(Tarnivex::Server::ServerEndpoint::Parse(server.Origin()));
        Tarnivex::Server::HttpClient::Settings settings;
        settings.Timeout = std::chrono::seconds(5);
        plain = Tarnivex::Server::ServerHttp::CreateHttpClient(
            Tarnivex::Server::ServerHttp::CreatePrimaryHandler(), *endpoint, client,
            Tarnivex::Core::TimeSource::System(), settings);
        auth = std::make_shared<Tarnivex::Server::AuthClient>(plain, Tarnivex::Core::TimeSource::System());
        tokens = std::make_shared<Tarnivex::Server::TokenManager>(auth, store, *endpoint,
                                                                  Tarnivex::Core::TimeSource::System());
        pins = std::make_shared<Tarnivex::Server::DirectoryLoginPins>(std::nullopt, endpoint->Origin());
        if (keys) {
            library = std::move(keys);
            platform = std::make_shared<Tarnivex::Server::LinuxFido2>(library);
        } else {
            platform = std::make_shared<Tarnivex::Server::UnavailableSecurityKeys>();
        }
        securityKeys = std::make_shared<Tarnivex::Server::SecurityKeyClient>(platform, *endpoint);
    }

    // A page ended before its services leaves its cancelled waits (the e-mail link's poll) to unwind on
    // their next resumption, posted to the event loop: they run here, while what they touch still exists.
    ~LoginServices()
    {
        tokens->Dispose();
        Kestova::Testing::DrainEvents();
    }

    std::unique_ptr<Tarnivex::Server::LoginViewModel> Page(QString email = {},
                                                           std::optional<QString> message = std::nullopt);

    Tarnivex::ServerDouble::Technician& Tech(const QString& email)
    {
        for (auto& t : server.State().Technicians)
            if (t.Email == email)
                return t;
        ADD_FAILURE() << "no technician " << email.toStdString();
        return server.State().Technicians[0];
    }

    // sam@kestova.test, whose second factor is a security key and who may use the other two as well.
    void AddKeyTechnician()
    {
        Tarnivex::ServerDouble::Technician sam;
        sam.Email = u"sam@kestova.test"_qs;
        sam.Password = u"kestova-demo"_qs;
        sam.DisplayName = u"Sam Roux"_qs;
        sam.TwoFactor = u"security-key"_qs;
        sam.TwoFactorMethods = {u"security-key"_qs, u"authenticator"_qs, u"email"_qs};
        server.State().Technicians.append(sam);
    }

    // Lets loopback I/O and posted resumptions run until `done` holds (at most 5 s of real time).
    static bool Until(const std::function<bool()>& done)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > 5000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    // Advances the poll clock and waits for the poll it starts to be answered and applied.
    void Poll(std::chrono::seconds span = Tarnivex::Server::LoginViewModel::PendingPollDelay)
    {
        const int before = server.CountRequests("POST", u"/api/app/v1/auth/email-link/poll"_qs);
        time.Advance(span);
        Until([&] { return server.CountRequests("POST", u"/api/app/v1/auth/email-link/poll"_qs) > before; });
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    Tarnivex::ServerDouble::ServerDouble server;
    Kestova::Testing::ManualTimeSource time;
    Tarnivex::Server::ClientInfo client{u"2.5.0"_qs, u"poste-test"_qs};
    std::optional<Tarnivex::Server::ServerEndpoint> endpoint;
    std::shared_ptr<Tarnivex::Server::ITokenStore> store;
    std::shared_ptr<Tarnivex::Server::HttpClient> plain;
    std::shared_ptr<Tarnivex::Server::AuthClient> auth;
    std::shared_ptr<Tarnivex::Server::TokenManager> tokens;
    std::shared_ptr<Tarnivex::Server::DirectoryLoginPins> pins;
    std::shared_ptr<FakeFido2Library> library;
    std::shared_ptr<Tarnivex::Server::ISecurityKeyPlatform> platform;
    std::shared_ptr<Tarnivex::Server::SecurityKeyClient> securityKeys;

    // What the page asked of the shell.
    std::vector<Tarnivex::Contracts::AppUserProfile> shownHome;
    std::vector<QUrl> opened;
    bool browserOpens = true;
    // Asking the shell for the sign-in client fails as a programming fault would.
    bool servicesFail = false;

    // The body of the last password sign-in that reached the server, as sent.
    QJsonObject LastLogin() const
    {
        const auto& requests = server.Requests();
        for (auto request = requests.rbegin(); request != requests.rend(); ++request)
            if (request->Method == "POST" && request->Path == u"/api/app/v1/auth/login")
                return QJsonDocument::fromJson(request->Body).object();
        ADD_FAILURE() << "no sign-in request reached the server";
        return {};
    }
};

// The shell's side of the page.
class LoginTestHost final : public Tarnivex::Server::ILoginHost {
public:
    explicit LoginTestHost(LoginServices& s) : s_(s) {}

    Tarnivex::Server::AuthClient& Auth() override
    {
        if (s_.servicesFail)
            throw std::logic_error("service du poste introuvable");
        return *s_.auth;
    }
    Tarnivex::Server::TokenManager& Tokens() override { return *s_.tokens; }
    Tarnivex::Server::DirectoryLoginPins& DirectoryPins() override { return *s_.pins; }
    Tarnivex::Server::SecurityKeyClient& SecurityKeys() override { return *s_.securityKeys; }
    const Tarnivex::Server::ServerEndpoint& Server() override { return *s_.endpoint; }
    const Tarnivex::Server::ClientInfo& Client() override { return s_.client; }
    std::shared_ptr<Tarnivex::Server::ITokenStore> TokenStore() override { return s_.store; }

    void ShowHome(const Tarnivex::Contracts::AppUserProfile& user) override { s_.shownHome.push_back(user); }
    QCoro::Task<bool> OpenUriAsync(QUrl address) override
    {
        s_.opened.push_back(address);
        co_return s_.browserOpens;
    }
    std::uintptr_t ParentWindowHandle() override { return 0; }

private:
    LoginServices& s_;
};

inline std::unique_ptr<Tarnivex::Server::LoginViewModel> LoginServices::Page(QString email,
                                                                             std::optional<QString> message)
{
    return std::make_unique<Tarnivex::Server::LoginViewModel>(std::make_unique<LoginTestHost>(*this),
                                                              std::move(email), std::move(message), time);
}

} // namespace Kestova::Testing
