/*
 * Builds the console's services from the bottom up and hands them to the home page. Two HTTP
 * clients share one primary handler: the plain one carries the authentication client, on which the
 * token manager rests, and the other passes through the bearer handler, which needs that token
 * manager, and carries the API client. The order in the constructor follows these dependencies,
 * and the destructor releases the same objects from the API client down. HomePartsOf then wires
 * the services and the navigator into callbacks, several of which hold plain references to both.
 */
#include "app/shell/AppServices.h"

#include "BuildConfig.h"
#include "app/network/NetworkChanges.h"
#include "app/network/NetworkStatusViewModel.h"
#include "app/options/AudioDevices.h"
#include "app/options/CameraChoices.h"
#include "app/shell/AppRestart.h"
#include "app/update/AppUpdate.h"
#include "app/window/DeferredChatHistoryStore.h"
#include "app/window/HomeViewModel.h"
#include "app/window/Navigator.h"
#include "core/TimeSource.h"
#include "core/UnexpectedErrors.h"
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
#include "server/storage/ChatHistoryStores.h"
#include "server/storage/DataProtectors.h"
#include "server/storage/MemoryOnlyTokenStore.h"
#include "server/storage/TokenStores.h"
#include "session/FileLink.h"
#include "themes/ThemeManager.h"

#include <stdexcept>

namespace Tarnivex::App {

QString AppServices::BuiltInOrigin()
{
    return QString::fromUtf8(BuildConfig::ServerOrigin);
}

QCoro::Task<std::unique_ptr<AppServices>> AppServices::CreateDefaultAsync(LocalFiles local)
{
    // Parsed before anything is opened, so a bad origin fails with no store or handler created.
    // The exception surfaces where the task is awaited; App::BuildAsync catches
    // std::invalid_argument there and shows its text on a message page.
    const auto server = Server::ServerEndpoint::Parse(BuiltInOrigin());
    const Server::ClientInfo& client = Server::ClientInfo::Current();
    auto tokenStore = co_await Server::TokenStores::CreateDefaultAsync(server);
    auto primary = Server::ServerHttp::CreatePrimaryHandler();
    auto pins = std::make_shared<Server::DirectoryLoginPins>(Server::DirectoryLoginPins::DefaultFilePath(),
                                                             server.Origin());
    auto platform = Server::SecurityKeyPlatforms::CreateDefault();
    auto services = std::make_unique<AppServices>(server, &client, std::move(tokenStore), std::move(primary),
                                                  &Core::TimeSource::System(), std::move(pins),
                                                  std::move(platform), std::move(local));
    co_return services;
}

namespace {

// Turns a pointer argument into a reference, so that the initialiser list can bind or copy it
// directly. The name becomes the exception's whole text.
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

// The reference points into the caller's optional and is good only while that lives; the
// constructor copies it into server_ at once.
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
    // Only a check: the result is dropped because the handler itself is used twice below, under
    // the plain client and inside the bearer handler.
    Required(primaryHandler, "primaryHandler");
    directoryPins_ =
        pins ? std::move(pins) : std::make_shared<Server::DirectoryLoginPins>(std::nullopt, server_.Origin());
    securityKeyPlatform_ =
        securityKeys ? std::move(securityKeys) : std::make_shared<Server::UnavailableSecurityKeys>();
    securityKeys_ = std::make_unique<Server::SecurityKeyClient>(securityKeyPlatform_, server_);
    // Authentication must go through this client. The bearer handler is built from the token
    // manager, which is built from auth_, so sending auth_ through the authorized client would
    // close a circle.
    plainHttp_ = Server::ServerHttp::CreateHttpClient(primaryHandler, server_, client_, time_);
    auth_ = std::make_shared<Server::AuthClient>(plainHttp_, time_);
    tokenManager_ = std::make_shared<Server::TokenManager>(auth_, tokenStore_, server_, time_);
    sessions_ = std::make_unique<Core::SessionRegistry>(time_);
    local_ = local ? std::move(*local) : LocalFiles::Of();
    // Checked after the fallback, so the default files must pass too. The folder matters as much
    // as the pointers: with an empty ChatHistories, ChatHistoryFolder would give "/" plus the
    // account's digits, a folder at the root of the file system.
    if (!local_.Audio || !local_.Screen || !local_.Appearance || !local_.Camera || !local_.Errors ||
        local_.ChatHistories.isEmpty())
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
    // The token manager is shared with objects built from it, so dropping this reference need not
    // destroy it. Dispose ends its work at a known point, after the clients above have been
    // released here.
    if (tokenManager_)
        tokenManager_->Dispose();
    tokenManager_.reset();
}

std::unique_ptr<Server::TechnicianHubClient> AppServices::CreateTechnicianHub() const
{
    return std::make_unique<Server::TechnicianHubClient>(server_, client_, tokenManager_);
}

namespace {

// The parameters are taken by value, and this is a free function, because a coroutine keeps its
// own copies across a suspension. The task can therefore outlive both the caller's arguments and
// the AppServices that started it.
QCoro::Task<std::shared_ptr<Server::IChatHistoryStore>> OpenHistoryAsync(QUuid technician, QString folder)
{
    std::shared_ptr<const Server::IDataProtector> protector = co_await Server::DataProtectors::DefaultAsync();
    co_return Server::ChatHistoryStores::Create(technician, std::move(protector), folder);
}

QCoro::Task<> DeleteHistoriesAsync(QUuid technician, QString folder)
{
    const std::shared_ptr<Server::IChatHistoryStore> store = co_await OpenHistoryAsync(technician, folder);
    // The list of exceptions is empty, so no history is spared.
    store->DeleteAllExcept({});
}

} // namespace

// For ChatHistories "/data/chats" and the id {0F8FAD5B-D9CB-469F-A165-70867728950E} the result is
// "/data/chats/0f8fad5bd9cb469fa16570867728950e".
QString AppServices::ChatHistoryFolder(const QUuid& technician) const
{
    // The protected store's own naming of an account's folder: the 32 digits, lower case.
    return local_.ChatHistories + u'/' + technician.toString(QUuid::Id128);
}

QCoro::Task<std::shared_ptr<Server::IChatHistoryStore>>
AppServices::OpenChatHistoryAsync(const QUuid& technician) const
{
    // Not a coroutine itself: the folder is worked out and the id copied before this returns, so
    // the reference passed in need not outlive the call.
    return OpenHistoryAsync(technician, ChatHistoryFolder(technician));
}

QCoro::Task<> AppServices::DeleteChatHistoriesAsync(const QUuid& technician) const
{
    return DeleteHistoriesAsync(technician, ChatHistoryFolder(technician));
}

// The callbacks made here capture the navigator and the services by reference, so they must not
// run once either is gone. App::Exit keeps to this by destroying the navigator before the
// services.
HomeParts AppServices::HomePartsOf(Navigator& navigator, const Contracts::AppUserProfile& profile)
{
    AppServices& services = navigator.Services();
    HomeParts parts;

    // The protected history store needs the keyring, which answers later: until then nothing is stored.
    auto history = std::make_shared<DeferredChatHistoryStore>();
    // Must come before the panel takes the pointer by move below; both then share one store, which
    // the panel can use at once while the real one is still being opened.
    Core::FireAndForget(
        DeferredChatHistoryStore::ResolveAsync(history, services.OpenChatHistoryAsync(profile.Id())));

    Workspace::SupportPanelServices& panel = parts.Panel;
    panel.Api = services.SharedApi();
    panel.ServerAddress = services.Server().BaseAddress();
    panel.CreateHub = [&services] { return services.CreateTechnicianHub(); };
    panel.ChatHistory = std::move(history);
    panel.Profile = profile;
    // Each request whose agent is online gets its file link: files, voice and camera with the customer.
    panel.CreateFileLink = [api = services.SharedApi()](
                               QUuid request, std::shared_ptr<Transport::Files::PartialReceipts> receipts) {
        // The lambda holds its own share of the API client, so making a link does not reach back
        // into the services.
        return std::make_shared<Session::FileLink>(api, request, std::move(receipts));
    };

    parts.Api = services.SharedApi();
    parts.CreateNetwork = [&navigator](QObject* parent) {
        auto* network = new NetworkStatusViewModel(navigator, Core::TimeSource::System());
        // The parent given by the caller takes ownership; with a null parent the caller has to
        // delete the object.
        network->setParent(parent);
        return network;
    };
    parts.Local = services.Local();
    parts.Sound = &AudioDevices::Shared();
    // The system's cameras outlive every page: a listing on its worker may end after the page has gone.
    static SystemCameras systemCameras;
    parts.Cameras = &systemCameras;
    parts.ApplyAppearance = [](const Contracts::AppearanceOptions& chosen) {
        Themes::ThemeManager::Current().Change(chosen);
    };
    parts.Language = &services.ConsoleLanguage();
    parts.SaveLanguage = [api = services.SharedApi()](std::optional<QString> tag) {
        // No chosen language is sent as an empty string, while a tag such as "fr" goes out
        // unchanged.
        return api->SetLanguageAsync(tag.value_or(QString()));
    };
    parts.Restart = &AppRestart::Now;
    parts.ScreenSettings = &services.ScreenSettings();
    parts.Close = &AppRestart::Close;
    parts.Update = std::make_shared<AppUpdate>();
    parts.Sessions = &services.Sessions();
    // Taken as it stands at this moment, so the navigator's function must be set before a home
    // page is built; App::BuildAsync assigns it before the navigator starts.
    parts.CloseScreenViews = navigator.CloseScreenViews;
    parts.SignOut = [&navigator] { return navigator.SignOutAsync(); };
    parts.Time = &Core::TimeSource::System();
    return parts;
}

} // namespace Tarnivex::App
