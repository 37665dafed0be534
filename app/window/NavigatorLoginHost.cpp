/*
 * Answers each call of the sign-in page by asking the navigator at that moment and keeps no result
 * of its own, so the navigator must outlive this object.
 */
#include "app/window/NavigatorLoginHost.h"

#include "app/shell/AppServices.h"
#include "app/window/Navigator.h"

namespace Tarnivex::App {

Server::AuthClient& NavigatorLoginHost::Auth()
{
    return navigator_.Services().Auth();
}

Server::TokenManager& NavigatorLoginHost::Tokens()
{
    return navigator_.Services().TokenManager();
}

Server::DirectoryLoginPins& NavigatorLoginHost::DirectoryPins()
{
    return navigator_.Services().DirectoryPins();
}

Server::SecurityKeyClient& NavigatorLoginHost::SecurityKeys()
{
    return navigator_.Services().SecurityKeys();
}

const Server::ServerEndpoint& NavigatorLoginHost::Server()
{
    return navigator_.Services().Server();
}

const Server::ClientInfo& NavigatorLoginHost::Client()
{
    return navigator_.Services().Client();
}

std::shared_ptr<Server::ITokenStore> NavigatorLoginHost::TokenStore()
{
    return navigator_.Services().TokenStore();
}

void NavigatorLoginHost::ShowHome(const Contracts::AppUserProfile& user)
{
    navigator_.ShowHome(user);
}

QCoro::Task<bool> NavigatorLoginHost::OpenUriAsync(QUrl address)
{
    // The launcher outlives the page; a copy keeps it while it runs.
    const Navigator::OpenUriFunction open = navigator_.OpenUri();
    // Awaited here rather than handed back unawaited: a lambda's coroutine reads its captures from
    // the closure, which must stay in this frame until the launch is over.
    const bool opened = co_await open(std::move(address));
    co_return opened;
}

std::uintptr_t NavigatorLoginHost::ParentWindowHandle()
{
    // Calling an empty std::function throws, so it is tested first; 0 is also what the navigator's
    // default gives.
    return navigator_.MainWindowHandle ? navigator_.MainWindowHandle() : 0;
}

} // namespace Tarnivex::App
