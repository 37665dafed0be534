#pragma once

#include "views/signin/ILoginHost.h"

namespace Tarnivex::App {

class Navigator;

// The sign-in page's view of the shell: the composition root's services, the hand-over to the home page,
// the browser launcher and the main window's handle, all through the navigator.
class NavigatorLoginHost final : public Server::ILoginHost {
public:
    explicit NavigatorLoginHost(Navigator& navigator) : navigator_(navigator) {}

    Server::AuthClient& Auth() override;
    Server::TokenManager& Tokens() override;
    Server::DirectoryLoginPins& DirectoryPins() override;
    Server::SecurityKeyClient& SecurityKeys() override;
    const Server::ServerEndpoint& Server() override;
    const Server::ClientInfo& Client() override;
    std::shared_ptr<Server::ITokenStore> TokenStore() override;
    void ShowHome(const Contracts::AppUserProfile& user) override;
    QCoro::Task<bool> OpenUriAsync(QUrl address) override;
    std::uintptr_t ParentWindowHandle() override;

private:
    Navigator& navigator_;
};

} // namespace Tarnivex::App
