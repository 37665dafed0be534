/*
 * Runs one signing ceremony from challenge to assertion. AnswerAsync first lets
 * SecurityKeyRequest::TryCreate check the challenge against the configured server, then awaits the
 * platform's signature, checks which credential signed, and has CredentialJson pack the result.
 * Each step that does not succeed ends the coroutine with a status and no assertion.
 */
#include "server/securitykeys/SecurityKeyClient.h"

#include "contracts/Json.h"

#include <algorithm>
#include <stdexcept>

namespace Tarnivex::Server {

namespace {

std::string Base64Url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

} // namespace

SecurityKeyClient::SecurityKeyClient(std::shared_ptr<ISecurityKeyPlatform> platform, ServerEndpoint server)
    : platform_(std::move(platform)), server_(std::move(server))
{
    // Checked once here because IsAvailable and AnswerAsync dereference platform_ without a test.
    if (!platform_) {
        throw std::invalid_argument("platform");
    }
}

QString SecurityKeyClient::CredentialJson(const QByteArray& clientData, const SecurityKeySignature& signature)
{
    Contracts::JsonWriter writer;
    const std::string id = Base64Url(signature.CredentialId);
    // Values are joined without JSON escaping, which works because base64url output holds only
    // letters, digits, '-' and '_'. For example, the bytes 01 02 become "AQI".
    writer.Raw("{\"id\":\"" + id + "\",\"rawId\":\"" + id + "\",\"type\":\"public-key\",\"response\":{");
    writer.Raw("\"clientDataJSON\":\"" + Base64Url(clientData) + "\",\"authenticatorData\":\"" +
               Base64Url(signature.AuthenticatorData) + "\",\"signature\":\"" +
               Base64Url(signature.Signature) + "\",\"userHandle\":");
    // An absent handle and an empty one are both written as JSON null, never as an empty string.
    if (signature.UserHandle && !signature.UserHandle->isEmpty()) {
        writer.Raw("\"" + Base64Url(*signature.UserHandle) + "\"");
    } else {
        writer.Null();
    }
    writer.Raw("},\"clientExtensionResults\":{}}");
    const Contracts::JsonText json = writer.Take();
    return QString::fromUtf8(json.data(), static_cast<qsizetype>(json.size()));
}

QCoro::Task<SecurityKeyResult> SecurityKeyClient::AnswerAsync(Contracts::SecurityKeyChallenge challenge,
                                                              std::uintptr_t ownerWindow,
                                                              std::optional<QString> pin,
                                                              std::stop_token stop)
{
    std::optional<SecurityKeyRequest> request = SecurityKeyRequest::TryCreate(challenge, server_);
    if (!request) {
        co_return SecurityKeyResult(SecurityKeyStatus::ForeignRequest);
    }
    // Both copies must be taken before the request is moved into SignAsync. The assertion has to
    // carry the exact client data bytes the key signed, because the signature covers their hash.
    const QByteArray clientData = request->ClientData;
    const std::vector<QByteArray> allowed = request->AllowCredentials;
    SecurityKeyOutcome outcome =
        co_await platform_->SignAsync(std::move(*request), ownerWindow, std::move(pin), stop);
    if (outcome.Status != SecurityKeyStatus::Succeeded) {
        co_return SecurityKeyResult(outcome.Status);
    }
    if (!outcome.Signature) {
        co_return SecurityKeyResult(SecurityKeyStatus::Failed);
    }
    // An empty list means the challenge named no credentials, so whichever one the key used is
    // accepted. Otherwise its id must match a listed one byte for byte.
    if (!allowed.empty() &&
        std::find(allowed.begin(), allowed.end(), outcome.Signature->CredentialId) == allowed.end()) {
        co_return SecurityKeyResult(SecurityKeyStatus::NotRecognized);
    }
    co_return SecurityKeyResult(SecurityKeyStatus::Succeeded,
                                Contracts::SecurityKeyAssertion(
                                    challenge.CeremonyId(), CredentialJson(clientData, *outcome.Signature)));
}

} // namespace Tarnivex::Server
