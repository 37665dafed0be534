#pragma once

#include "app/shell/LocalFiles.h"
#include "core/SessionRegistry.h"
#include "server/http/ClientInfo.h"
#include "server/http/ServerEndpoint.h"
#include "views/screen/ScreenViewSettings.h"

#include "server/hubclient/TechnicianHubClient.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace Tarnivex::Contracts {
class AppUserProfile;
} // namespace Tarnivex::Contracts

namespace Tarnivex::Core {
class TimeSource;
} // namespace Tarnivex::Core

namespace Tarnivex::Localization {
class ConsoleLanguage;
}

namespace Tarnivex::Server {
class ApiClient;
class AuthClient;
class BearerTokenHandler;
class DirectoryLoginPins;
class HttpClient;
class HttpHandler;
class IChatHistoryStore;
class ISecurityKeyPlatform;
class ITokenStore;
class SecurityKeyClient;
class TechnicianHubClient;
class TokenManager;
} // namespace Tarnivex::Server

namespace Tarnivex::App {

struct HomeParts;
class Navigator;

// The composition root: builds once, and owns until exit, the services through which the console talks
// to its server. Page models reach it through the navigator.
class AppServices {
public:
    // The built-in server, this computer, the keyring-protected session store (memory only without a
    // keyring), the FIDO2 security keys and the directory pins file, with the local files that start-up
    // opened. An origin that does not parse is an std::invalid_argument.
    static QCoro::Task<std::unique_ptr<AppServices>> CreateDefaultAsync(LocalFiles local);

    // The built-in server's origin, fixed when the console is built.
    static QString BuiltInOrigin();

    // Without pins, pins are kept in memory only; without a platform, security keys are unavailable; without
    // local files, the console's own (LocalFiles::Of the process's environment).
    AppServices(std::optional<Server::ServerEndpoint> server, const Server::ClientInfo* client,
                std::shared_ptr<Server::ITokenStore> tokenStore,
                std::shared_ptr<Server::HttpHandler> primaryHandler, Core::TimeSource* time,
                std::shared_ptr<Server::DirectoryLoginPins> pins = nullptr,
                std::shared_ptr<Server::ISecurityKeyPlatform> securityKeys = nullptr,
                std::optional<LocalFiles> local = std::nullopt);
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    const Server::ServerEndpoint& Server() const { return server_; }
    const Server::ClientInfo& Client() const { return client_; }
    const std::shared_ptr<Server::ITokenStore>& TokenStore() const { return tokenStore_; }
    Server::HttpClient& PlainHttp() const { return *plainHttp_; }
    Server::BearerTokenHandler& BearerHandler() const { return *bearerHandler_; }
    Server::HttpClient& AuthorizedHttp() const { return *authorizedHttp_; }
    Server::AuthClient& Auth() const { return *auth_; }
    Server::TokenManager& TokenManager() const { return *tokenManager_; }
    Server::ApiClient& Api() const { return *api_; }
    // The same client for the models that keep it (the support panel, the devices section).
    const std::shared_ptr<Server::ApiClient>& SharedApi() const { return api_; }
    Localization::ConsoleLanguage& ConsoleLanguage() const { return consoleLanguage_; }
    Server::DirectoryLoginPins& DirectoryPins() const { return *directoryPins_; }
    Server::SecurityKeyClient& SecurityKeys() const { return *securityKeys_; }
    // The device sessions and views that are open; the main window's close path ends them first.
    Core::SessionRegistry& Sessions() const { return *sessions_; }
    // The option files and the error log that the pages share.
    const LocalFiles& Local() const { return local_; }
    // The screen settings that every screen view of the console shares, whichever page opened it.
    Views::ScreenViewSettings& ScreenSettings() const { return *screenSettings_; }

    // A new hub client on this server and session; the caller owns it.
    std::unique_ptr<Server::TechnicianHubClient> CreateTechnicianHub() const;

    // The technician's folder of chat histories, in the local files' folder.
    QString ChatHistoryFolder(const QUuid& technician) const;
    // The technician's chat history store under the keyring's key, or the store that keeps nothing without
    // a keyring. Await it on the UI thread; it needs nothing of this object once started.
    QCoro::Task<std::shared_ptr<Server::IChatHistoryStore>>
    OpenChatHistoryAsync(const QUuid& technician) const;
    // Deletes every chat history of the technician (at sign-out); the same conditions.
    QCoro::Task<> DeleteChatHistoriesAsync(const QUuid& technician) const;

    // What the home page of the navigator's technician is built from: these services (the navigator's), the
    // local files, the chat history store as soon as the keyring answers, the system's sound devices and
    // cameras, the theme manager, the restart and close of the program, and the navigator's screen views
    // and sign-out.
    static HomeParts HomePartsOf(Navigator& navigator, const Contracts::AppUserProfile& profile);

private:
    Localization::ConsoleLanguage& consoleLanguage_;
    Server::ServerEndpoint server_;
    Server::ClientInfo client_;
    std::shared_ptr<Server::ITokenStore> tokenStore_;
    Core::TimeSource& time_;
    std::shared_ptr<Server::DirectoryLoginPins> directoryPins_;
    std::shared_ptr<Server::ISecurityKeyPlatform> securityKeyPlatform_;
    std::unique_ptr<Server::SecurityKeyClient> securityKeys_;
    std::shared_ptr<Server::HttpClient> plainHttp_;
    std::shared_ptr<Server::AuthClient> auth_;
    std::shared_ptr<Server::TokenManager> tokenManager_;
    std::shared_ptr<Server::BearerTokenHandler> bearerHandler_;
    std::shared_ptr<Server::HttpClient> authorizedHttp_;
    std::shared_ptr<Server::ApiClient> api_;
    std::unique_ptr<Core::SessionRegistry> sessions_;
    std::unique_ptr<Views::ScreenViewSettings> screenSettings_ =
        std::make_unique<Views::ScreenViewSettings>();
    LocalFiles local_;
};

} // namespace Tarnivex::App
