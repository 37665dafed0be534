#pragma once

#include "contracts/SignInContracts.h"

#include <QUrl>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace Tarnivex::Server {

class AuthClient;
class ClientInfo;
class DirectoryLoginPins;
class ITokenStore;
class SecurityKeyClient;
class ServerEndpoint;
class TokenManager;

// What the sign-in page needs of the shell that shows it: the sign-in services of the composition root,
// the hand-over to the home page, the default browser and the window that owns system dialogs. The
// shell's navigator provides it; the services outlive the page. The page builds its requests itself
// (SignInRequests), from the device name, the token store and the key platform given here.
class ILoginHost {
public:
    virtual ~ILoginHost() = default;

    virtual AuthClient& Auth() = 0;
    virtual TokenManager& Tokens() = 0;
    virtual DirectoryLoginPins& DirectoryPins() = 0;
    virtual SecurityKeyClient& SecurityKeys() = 0;
    virtual const ServerEndpoint& Server() = 0;
    virtual const ClientInfo& Client() = 0;
    virtual std::shared_ptr<ITokenStore> TokenStore() = 0;

    // Replaces the sign-in page with the home page of `user`; the page is disposed on the way.
    virtual void ShowHome(const Contracts::AppUserProfile& user) = 0;
    // Opens `address` in the default browser: true when a browser opened.
    virtual QCoro::Task<bool> OpenUriAsync(QUrl address) = 0;
    // The native handle of the window that would own a security-key system dialog (0 on this platform).
    virtual std::uintptr_t ParentWindowHandle() = 0;
};

} // namespace Tarnivex::Server
