#pragma once

#include "server/securitykeys/SecurityKeyOutcome.h"
#include "server/securitykeys/SecurityKeyRequest.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <stop_token>

namespace Tarnivex::Server {

// Where the assertion of a security key comes from.
class ISecurityKeyPlatform {
public:
    virtual ~ISecurityKeyPlatform() = default;

    // Asks a key to sign. `ownerWindow` is the native handle of the window that would own a system
    // dialog (0 here; no platform of this console shows one). An empty PIN counts as none.
    virtual QCoro::Task<SecurityKeyOutcome> SignAsync(SecurityKeyRequest request, std::uintptr_t ownerWindow,
                                                      std::optional<QString> pin, std::stop_token stop) = 0;

    // Whether keys can be used on this computer at all.
    virtual bool IsAvailable() = 0;

    // Whether this platform signs with the FIDO2 keys the server may be told about: a sign-in request says
    // it supports security keys only on such a platform, and only while it is available.
    virtual bool OffersKeys() const = 0;

    // Whether this platform asks the technician for the key's PIN (a system dialog asks for it otherwise).
    virtual bool AsksForPin() const = 0;
};

} // namespace Tarnivex::Server
