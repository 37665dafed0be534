#include "app/shell/AppServices.h"

#include "BuildConfig.h"
#include "core/TimeSource.h"
#include "localization/ConsoleLanguage.h"
#include "server/auth/AuthClient.h"
#include "server/auth/DirectoryLoginPins.h"
#include "server/auth/TokenManager.h"
#include "server/http/ApiClient.h"
#include "server/http/BearerTokenHandler.h"
#include "server/http/HttpClient.h"
#include "server/http/PrimaryHandler.h"
#include "server/http/ServerHttp.h"
#include "server/securitykeys/SecurityKeyClient.h"
#include "server/securitykeys/SecurityKeyPlatforms.h"
#include "server/securitykeys/UnavailableSecurityKeys.h"
#include "server/storage/MemoryOnlyTokenStore.h"
#include "server/storage/TokenStores.h"

#include <stdexcept>

namespace Tarnivex::App {

QString AppServices::BuiltInOrigin()
{
    return QString::fromUtf8(BuildConfig::ServerOrigin);
}

QCoro::Task<std::unique_ptr<AppServices>> AppServices::CreateDefaultAsync()
{
    const auto server = Server::ServerEndpoint::Parse(BuiltInOrigin());
    const Server::ClientInfo& client = Server::ClientInfo::Current();
    auto tokenStore = co_await Server::TokenStores::CreateDefaultAsync(server);
    auto primary = Server::ServerHttp::CreatePrimaryHandler();
    auto pins = std::make_shared<Server::DirectoryLoginPins>(Server::DirectoryLoginPins::DefaultFilePath(),
                                                             server.Origin());
    auto platform = Server::SecurityKeyPlatforms::CreateDefault();
    auto services =
        std::make_unique<AppServices>(server, &client, std::move(tokenStore), std::move(primary),
                                      &Core::TimeSource::System(), std::move(pins), std::move(platform));
    co_return services;
}

namespace {

template <class T> T& Required(T* value, const char* name)
{
    if (!value)
        throw std::invalid_argument(name);
    return *value;
}

template <class T> std::shared_ptr<T> Required(std::shared_ptr<T> value, const char* name)
{
    if (!value)
        throw std::invalid_argument(name);
    return value;
}

const Server::ServerEndpoint& Required(const std::optional<Server::ServerEndpoint>& value)
{
    if (!value)
        throw std::invalid_argument("server");
    return *value;
}

} // namespace

AppServices::AppServices(std::optional<Server::ServerEndpoint> server, const Server::ClientInfo* client,
                         std::shared_ptr<Server::ITokenStore> tokenStore,
                         std::shared_ptr<Server::HttpHandler> primaryHandler, Core::TimeSource* time,
                         std::shared_ptr<Server::DirectoryLoginPins> pins,
                         std::shared_ptr<Server::ISecurityKeyPlatform> securityKeys,
                         std::optional<LocalFiles> local)
    : consoleLanguage_(Localization::ConsoleLanguage::Shared()), server_(Required(server)),
      client_(Required(client, "client")), tokenStore_(Required(std::move(tokenStore), "tokenStore")),
      time_(Required(time, "time"))
{
    Required(primaryHandler, "primaryHandler");
    directoryPins_ =
        pins ? std::move(pins) : std::make_shared<Server::DirectoryLoginPins>(std::nullopt, server_.Origin());
    securityKeyPlatform_ =
        securityKeys ? std::move(securityKeys) : std::make_shared<Server::UnavailableSecurityKeys>();
    securityKeys_ = std::make_unique<Server::SecurityKeyClient>(securityKeyPlatform_, server_);
    plainHttp_ = Server::ServerHttp::CreateHttpClient(primaryHandler, server_, client_, time_);
    auth_ = std::make_shared<Server::AuthClient>(plainHttp_, time_);
    tokenManager_ = std::make_shared<Server::TokenManager>(auth_, tokenStore_, server_, time_);
    sessions_ = std::make_unique<Core::SessionRegistry>(time_);
    local_ = local ? std::move(*local) : LocalFiles::Of();
    if (!local_.Audio || !local_.Screen || !local_.Appearance || !local_.Camera || !local_.Errors)
        throw std::invalid_argument("local");
    bearerHandler_ = std::make_shared<Server::BearerTokenHandler>(tokenManager_, server_, primaryHandler);
    authorizedHttp_ = Server::ServerHttp::CreateHttpClient(bearerHandler_, server_, client_, time_);
    api_ = std::make_shared<Server::ApiClient>(authorizedHttp_, tokenManager_, time_);
}

AppServices::~AppServices()
{
    // In this order: the clients, the bearer handler (and the primary handler it wraps), the token manager.
    api_.reset();
    authorizedHttp_.reset();
    plainHttp_.reset();
    auth_.reset();
    bearerHandler_.reset();
    if (tokenManager_)
        tokenManager_->Dispose();
    tokenManager_.reset();
}

std::unique_ptr<Server::TechnicianHubClient> AppServices::CreateTechnicianHub() const
{
    return std::make_unique<Server::TechnicianHubClient>(server_, client_, tokenManager_);
}

} // namespace Tarnivex::App
