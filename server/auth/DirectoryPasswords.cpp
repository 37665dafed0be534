#include "server/auth/DirectoryPasswords.h"

#include "server/crypto/DirectoryPasswordSeal.h"

#include <stdexcept>

namespace Tarnivex::Server {

using namespace Contracts;

namespace {

std::span<const std::uint8_t> Bytes(const QByteArray& data)
{
    return {reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())};
}

} // namespace

bool DirectoryPasswords::IsBase64(const QString& text, std::optional<int> expectedLength)
{
    if (text.isEmpty() || text.size() > 1024)
        return false;
    const auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return false;
    for (QChar c : text)
        if (c.unicode() > 0x7F)
            return false;
    // Standard Base64 is padded to whole quartets.
    if (text.size() % 4 != 0)
        return false;
    return !expectedLength || decoded.decoded.size() == *expectedLength;
}

bool DirectoryPasswords::IsUsable(const SignInMethodResponse& method)
{
    if (method.Method() != u"directory")
        return false;
    if (method.ChallengeId().isEmpty() || method.ChallengeId().size() > 128 || !method.IssuedAt())
        return false;
    if (!method.Connectors())
        return false;
    for (const auto& key : *method.Connectors())
        if (!key || !IsBase64(key->PublicKey()))
            return false;
    return IsBase64(method.Nonce(), 32);
}

QList<DirectoryPasswordEnvelope> DirectoryPasswords::Seal(const SignInMethodResponse& method,
                                                          const QString& password)
{
    if (password.isNull())
        throw std::invalid_argument("password");
    if (!IsUsable(method))
        throw std::invalid_argument("Demande de connexion incomplète.");
    const QByteArray nonce = QByteArray::fromBase64(method.Nonce().toLatin1());
    QList<DirectoryPasswordEnvelope> envelopes;
    for (const auto& key : *method.Connectors()) {
        const QByteArray publicKey = QByteArray::fromBase64(key->PublicKey().toLatin1());
        envelopes.append(DirectoryPasswordEnvelope(
            key->ConnectorId(),
            DirectoryPasswordSeal::Seal(password, Bytes(publicKey), key->ConnectorId(), method.ChallengeId(),
                                        Bytes(nonce), *method.IssuedAt())));
    }
    return envelopes;
}

bool DirectoryPasswords::IsWindowsLogin(const QString& login)
{
    return login.contains(u'\\') || !login.contains(u'@');
}

} // namespace Tarnivex::Server
