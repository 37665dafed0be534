#pragma once

#include "server/http/ServerEndpoint.h"
#include "server/securitykeys/ISecurityKeyPlatform.h"
#include "server/securitykeys/SecurityKeyResult.h"
#include "server/securitykeys/SecurityKeySignature.h"

#include "contracts/SignInContracts.h"

#include <memory>

namespace Tarnivex::Server {

// Answers the server's security-key challenge: checks that it belongs to this console's server, asks the
// platform's key to sign, and turns the signature into the assertion the server expects.
class SecurityKeyClient {
public:
    // Throws std::invalid_argument for a null platform ("platform").
    SecurityKeyClient(std::shared_ptr<ISecurityKeyPlatform> platform, ServerEndpoint server);

    // Every problem with the challenge, the key or the library is a status; a challenge of another
    // server gives ForeignRequest without touching any key.
    QCoro::Task<SecurityKeyResult> AnswerAsync(Contracts::SecurityKeyChallenge challenge,
                                               std::uintptr_t ownerWindow, std::optional<QString> pin,
                                               std::stop_token stop = {});

    bool IsAvailable() const { return platform_->IsAvailable(); }
    const std::shared_ptr<ISecurityKeyPlatform>& Platform() const { return platform_; }

    // The credential JSON of a WebAuthn assertion, byte strings in base64url without padding.
    static QString CredentialJson(const QByteArray& clientData, const SecurityKeySignature& signature);

private:
    std::shared_ptr<ISecurityKeyPlatform> platform_;
    ServerEndpoint server_;
};

} // namespace Tarnivex::Server
