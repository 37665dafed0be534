/*
 * Encrypts administrator credentials for the holder of an RSA private key. Seal has BuildBlob
 * write the credentials as JSON, encrypts them with a random AES key, wraps that key with RSA-OAEP
 * and lets WriteEnvelope pack the four parts into one text. The two layers are needed because RSA
 * can encrypt only a short input, while the JSON has no fixed length. The AES key and the
 * plaintext are held in SecretBytes, which zeroes them on release.
 */
#include "server/crypto/ElevationSealing.h"

#include "server/crypto/AesGcm.h"
#include "server/crypto/CryptographicError.h"
#include "server/crypto/OpenSslHandles.h"

#include "contracts/Json.h"

#include <openssl/crypto.h>
#include <openssl/rsa.h>

#include <stdexcept>
#include <vector>

namespace Tarnivex::Server {

namespace {

std::string Base64(std::span<const std::uint8_t> bytes)
{
    return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<qsizetype>(bytes.size()))
        .toBase64()
        .toStdString();
}

} // namespace

// The order is u, d, p, with d left out when the domain is empty. User "admin" with password "pw"
// gives {"u":"admin","p":"pw"}.
SecretBytes ElevationSealing::BuildBlob(const QString& user, const QString& domain, const QString& password)
{
    Contracts::JsonWriter writer;
    // Room for any realistic credentials up front, so that growing never leaves a stray copy behind.
    writer.Reserve(4096);
    writer.Raw("{\"u\":");
    writer.String(user);
    if (!domain.isEmpty()) {
        writer.Raw(",\"d\":");
        writer.String(domain);
    }
    writer.Raw(",\"p\":");
    // The agent always gets a text, even for a password never typed.
    writer.String(password.isNull() ? QStringLiteral("") : password);
    writer.Raw('}');
    // The writer zeroes its buffer when it is freed.
    const Contracts::JsonText json = writer.Take();
    return SecretBytes(json.data(), json.size());
}

// The JSON is joined by hand because Base64 text has no character that needs escaping. The whole
// text is then encoded again, so a reader must decode Base64 twice: first the envelope, then each
// part.
QString ElevationSealing::WriteEnvelope(std::span<const std::uint8_t> wrappedKey,
                                        std::span<const std::uint8_t> nonce,
                                        std::span<const std::uint8_t> ciphertext,
                                        std::span<const std::uint8_t> tag)
{
    const std::string json = "{\"k\":\"" + Base64(wrappedKey) + "\",\"n\":\"" + Base64(nonce) +
                             "\",\"c\":\"" + Base64(ciphertext) + "\",\"t\":\"" + Base64(tag) + "\"}";
    return QString::fromLatin1(QByteArray::fromStdString(json).toBase64());
}

QString ElevationSealing::Seal(const QString& publicKey, const QString& user, const QString& domain,
                               const QString& password)
{
    if (publicKey.isEmpty()) {
        throw std::invalid_argument("publicKey");
    }
    if (user.isEmpty()) {
        throw std::invalid_argument("user");
    }
    const auto der =
        QByteArray::fromBase64Encoding(publicKey.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Qt's decoder also accepts text without its trailing "=" signs, so the length is checked too:
    // 390 characters are refused, 392 can pass.
    if (!der || publicKey.size() % 4 != 0) {
        throw std::invalid_argument("La clé publique de l'agent n'est pas du Base64 valide.");
    }

    const SecretBytes blob = BuildBlob(user, domain, password);
    // Key and nonce are drawn anew for each call, so a nonce never has to be tracked against an
    // earlier use of the same key.
    SecretBytes key(32);
    std::uint8_t nonce[12];
    AesGcm::Random(key.data(), key.size());
    AesGcm::Random(nonce, sizeof nonce);
    std::vector<std::uint8_t> ciphertext(blob.size());
    std::uint8_t tag[16];
    // No associated data is passed, so the opening side must pass none either. The ciphertext is
    // as long as the blob, and the tag is kept apart.
    AesGcm::Seal(key.span(), nonce, {}, blob.span(), ciphertext.data(), tag);

    Pkey agentKey =
        ImportSubjectPublicKeyInfo(reinterpret_cast<const unsigned char*>(der.decoded.constData()),
                                   static_cast<std::size_t>(der.decoded.size()));
    PkeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, agentKey.get(), nullptr));
    std::size_t wrappedSize = 0;
    // The import accepts other key types as well, so the type is checked before any RSA option is
    // set. Padding and both digests must match what the opening side uses, or the unwrapping
    // fails. The last call only asks for the output size.
    if (!context || EVP_PKEY_get_base_id(agentKey.get()) != EVP_PKEY_RSA ||
        EVP_PKEY_encrypt_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(context.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(context.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_encrypt(context.get(), nullptr, &wrappedSize, key.data(), key.size()) != 1) {
        throw CryptographicError::FromOpenSsl("Chiffrement RSA-OAEP impossible avec la clé de l'agent");
    }
    std::vector<std::uint8_t> wrapped(wrappedSize);
    if (EVP_PKEY_encrypt(context.get(), wrapped.data(), &wrappedSize, key.data(), key.size()) != 1) {
        throw CryptographicError::FromOpenSsl("Chiffrement RSA-OAEP impossible avec la clé de l'agent");
    }
    // The size from the first call is an upper bound; the second call sets the real one.
    wrapped.resize(wrappedSize);
    return WriteEnvelope(wrapped, nonce, ciphertext, tag);
}

} // namespace Tarnivex::Server
