/*
 * Encrypts a directory password so that it can be opened with the connector's private key. Seal
 * makes a one-time P-256 key pair, DeriveKey turns it and the connector's public key into an AES
 * key, and AesGcm encrypts the issue time and the password. AssociatedData ties the result to one
 * connector and one challenge twice, as HKDF info and as GCM associated data, so the opening side
 * must rebuild exactly the same bytes. Secrets are kept in buffers that are zeroed on release.
 */
#include "server/crypto/DirectoryPasswordSeal.h"

#include "server/crypto/AesGcm.h"
#include "server/crypto/CryptographicError.h"
#include "server/crypto/OpenSslHandles.h"

#include <openssl/crypto.h>
#include <openssl/kdf.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace Tarnivex::Server {

namespace {

// Shared with the directory connector, which must use the same value to open the seal.
constexpr char PurposeLabel[] = "Kestova.DirectoryPassword.v1";
// sizeof counts the terminating zero, which is not part of the label. AssociatedData copies
// exactly 28 bytes, so a label of another length has to fail the build.
static_assert(sizeof PurposeLabel - 1 == 28);

std::span<const std::uint8_t> Span(const QByteArray& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

// fromRawData wraps the bytes without copying them; `data` only has to stay valid during this
// call.
QString Base64(const std::uint8_t* data, std::size_t size)
{
    return QString::fromLatin1(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))
            .toBase64());
}

// Zeroes a byte array that held a secret, whatever way the scope is left.
struct Cleanse {
    QByteArray& bytes;
    ~Cleanse()
    {
        if (!bytes.isEmpty()) {
            OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
        }
    }
};

} // namespace

// The label and the identifier have fixed sizes, so the challenge text always starts at byte 44
// and needs no separator.
QByteArray DirectoryPasswordSeal::AssociatedData(const QUuid& connectorId, const QString& challengeId)
{
    QByteArray data(PurposeLabel, 28);
    data += connectorId.toRfc4122();
    data += challengeId.toUtf8();
    return data;
}

SecretBytes DirectoryPasswordSeal::DeriveKey(EVP_PKEY* oneTimeKeyPair, EVP_PKEY* connectorPublicKey,
                                             const QUuid& connectorId, const QString& challengeId,
                                             std::span<const std::uint8_t> salt)
{
    // The first derive call, with a null buffer, only asks for the size. Setting the peer fails
    // when the two keys are not on the same curve.
    PkeyContext agreement(EVP_PKEY_CTX_new_from_pkey(nullptr, oneTimeKeyPair, nullptr));
    std::size_t secretSize = 0;
    if (!agreement || EVP_PKEY_derive_init(agreement.get()) != 1 ||
        EVP_PKEY_derive_set_peer(agreement.get(), connectorPublicKey) != 1 ||
        EVP_PKEY_derive(agreement.get(), nullptr, &secretSize) != 1) {
        throw CryptographicError::FromOpenSsl("Accord de clé ECDH impossible");
    }
    SecretBytes secret(secretSize);
    // The shared secret of P-256 is the 32-byte x coordinate; another size means another curve.
    if (EVP_PKEY_derive(agreement.get(), secret.data(), &secretSize) != 1 || secretSize != 32) {
        throw CryptographicError::FromOpenSsl("Accord de clé ECDH impossible");
    }

    const QByteArray info = AssociatedData(connectorId, challengeId);
    // The raw ECDH secret is not used as a key directly: HKDF mixes it with the salt and the info,
    // so another connector, challenge or salt gives another AES key.
    PkeyContext hkdf(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    SecretBytes key(32);
    std::size_t keySize = key.size();
    // An empty salt is HKDF's default salt (a block of zeros), which is what OpenSSL uses when none is set.
    if (!hkdf || EVP_PKEY_derive_init(hkdf.get()) != 1 ||
        EVP_PKEY_CTX_set_hkdf_md(hkdf.get(), EVP_sha256()) != 1 ||
        (!salt.empty() &&
         EVP_PKEY_CTX_set1_hkdf_salt(hkdf.get(), salt.data(), static_cast<int>(salt.size())) != 1) ||
        EVP_PKEY_CTX_set1_hkdf_key(hkdf.get(), secret.data(), static_cast<int>(secret.size())) != 1 ||
        EVP_PKEY_CTX_add1_hkdf_info(hkdf.get(), reinterpret_cast<const unsigned char*>(info.constData()),
                                    static_cast<int>(info.size())) != 1 ||
        EVP_PKEY_derive(hkdf.get(), key.data(), &keySize) != 1 || keySize != 32) {
        throw CryptographicError::FromOpenSsl("Dérivation HKDF impossible");
    }
    return key;
}

Contracts::SealedDirectoryPassword
DirectoryPasswordSeal::Seal(const QString& password, std::span<const std::uint8_t> connectorPublicKey,
                            const QUuid& connectorId, const QString& challengeId,
                            std::span<const std::uint8_t> salt, const Contracts::DateTimeOffset& issuedAt)
{
    if (password.isNull()) {
        throw std::invalid_argument("password");
    }
    if (challengeId.isNull()) {
        throw std::invalid_argument("challengeId");
    }
    QByteArray passwordBytes = password.toUtf8();
    // Declared after the array, so it is destroyed first and zeroes memory that still exists.
    const Cleanse cleansePassword{passwordBytes};
    // The limit counts UTF-8 bytes, not characters: 600 letters "é" make 1200 bytes and are
    // refused.
    if (static_cast<std::size_t>(passwordBytes.size()) > MaxPasswordBytes) {
        throw std::invalid_argument("Mot de passe trop long.");
    }

    Pkey connectorKey = ImportSubjectPublicKeyInfo(connectorPublicKey.data(), connectorPublicKey.size());
    // A new pair for each seal. The private half is freed when this method ends, and only the
    // public half is sent.
    Pkey oneTime(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!oneTime) {
        throw CryptographicError::FromOpenSsl("Clé ECDH à usage unique impossible");
    }
    const SecretBytes key = DeriveKey(oneTime.get(), connectorKey.get(), connectorId, challengeId, salt);

    // Floor division keeps times before 1970 on the right second.
    const std::int64_t ticks = issuedAt.UtcTicks() - Contracts::DateTimeOffset::UnixEpochTicks;
    std::int64_t seconds = ticks / Contracts::DateTimeOffset::TicksPerSecond;
    // Division rounds toward zero. At one tick before 1970 it gives 0 with remainder -1, and the
    // decrement makes that second -1.
    if (ticks % Contracts::DateTimeOffset::TicksPerSecond < 0) {
        --seconds;
    }
    // The plaintext is the issue time in seconds as 8 big-endian bytes, then the password. Second
    // 258 is stored as six zero bytes, then 1 and 2.
    SecretBytes plain(8 + static_cast<std::size_t>(passwordBytes.size()));
    for (int i = 0; i < 8; ++i) {
        plain.data()[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(seconds) >> (56 - 8 * i));
    }
    std::copy(passwordBytes.cbegin(), passwordBytes.cend(), plain.data() + 8);

    std::uint8_t nonce[12];
    AesGcm::Random(nonce, sizeof nonce);
    // The tag follows the ciphertext in the same array: a 10-byte password gives 18 bytes of
    // plaintext and 34 sealed bytes.
    QByteArray sealed(static_cast<qsizetype>(plain.size() + 16), Qt::Uninitialized);
    auto* out = reinterpret_cast<std::uint8_t*>(sealed.data());
    // The temporary array from AssociatedData lives until the end of this statement, so the span
    // over it stays valid during the call.
    AesGcm::Seal(key.span(), nonce, Span(AssociatedData(connectorId, challengeId)), plain.span(), out,
                 out + plain.size());

    // With a null pointer i2d_PUBKEY allocates the buffer itself, and it must be released with
    // OPENSSL_free.
    unsigned char* der = nullptr;
    const int derSize = i2d_PUBKEY(oneTime.get(), &der);
    if (derSize <= 0) {
        throw CryptographicError::FromOpenSsl("Export de la clé publique impossible");
    }
    QString ephemeral = Base64(der, static_cast<std::size_t>(derSize));
    OPENSSL_free(der);
    return Contracts::SealedDirectoryPassword(std::move(ephemeral), Base64(nonce, sizeof nonce),
                                              QString::fromLatin1(sealed.toBase64()));
}

} // namespace Tarnivex::Server
