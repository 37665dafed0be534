// Administrator rights on the customer's computer: its published key, the sealed credentials it opens
// with its private half, and the elevation requests.
#include "DoubleJson.h"
#include "RouteFamilies.h"
#include "ServerDouble.h"
#include "SupportRequestRoutes.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>

namespace Tarnivex::ServerDouble {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct KeyContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct CipherFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// A missing member, one that is not a string and malformed Base64 all come back as an empty array.
// Callers cannot tell them apart; OpenGcm refuses an empty nonce or tag by its length.
QByteArray FromBase64(const QJsonObject& object, const char* name)
{
    const auto decoded = QByteArray::fromBase64Encoding(
        object.value(QLatin1String(name)).toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? decoded.decoded : QByteArray();
}

const unsigned char* Bytes(const QByteArray& bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}

// The AES key unwrapped with the computer's private key (RSA-OAEP, SHA-256 and MGF1 SHA-256).
std::optional<QByteArray> Unwrap(const QByteArray& privateKey, const QByteArray& wrapped)
{
    // d2i_AutoPrivateKey moves the pointer it is given past the parsed bytes, so it gets a local
    // one.
    const unsigned char* der = Bytes(privateKey);
    Key key(d2i_AutoPrivateKey(nullptr, &der, privateKey.size()));
    if (!key)
        return std::nullopt;
    std::unique_ptr<EVP_PKEY_CTX, KeyContextFree> context(EVP_PKEY_CTX_new(key.get(), nullptr));
    std::size_t size = 0;
    // The padding and digests can be set only after EVP_PKEY_decrypt_init. The last call has no
    // output buffer and just asks for an upper bound of the plaintext size: 256 bytes for the
    // 2048-bit keys made by PublishElevationKey.
    if (!context || EVP_PKEY_decrypt_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(context.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(context.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_decrypt(context.get(), nullptr, &size, Bytes(wrapped), std::size_t(wrapped.size())) != 1)
        return std::nullopt;
    QByteArray plain(qsizetype(size), '\0');
    if (EVP_PKEY_decrypt(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &size, Bytes(wrapped),
                         std::size_t(wrapped.size())) != 1)
        return std::nullopt;
    // The second call has replaced size with the real length, for example 32 for an AES-256 key,
    // so the unused tail is cut off.
    plain.resize(qsizetype(size));
    return plain;
}

// Gives nothing back on a wrong size or a tag mismatch. The tag is taken by value because
// EVP_CIPHER_CTX_ctrl wants a non-const pointer.
std::optional<QByteArray> OpenGcm(const QByteArray& key, const QByteArray& nonce, const QByteArray& cipher,
                                  QByteArray tag)
{
    // OpenSSL gets the key, nonce and tag as bare pointers and would read these fixed lengths
    // whatever the arrays hold.
    if (key.size() != 32 || nonce.size() != 12 || tag.size() != 16)
        return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> context(EVP_CIPHER_CTX_new());
    QByteArray plain(cipher.size(), '\0');
    int written = 0;
    int last = 0;
    // The order matters: the cipher is chosen without a key so the nonce length can be set first,
    // and the tag has to be in place before EVP_DecryptFinal_ex, which checks it. Bytes written by
    // EVP_DecryptUpdate are unverified until then, so plain is returned only after that check.
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, Bytes(key), Bytes(nonce)) != 1 ||
        EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &written,
                          Bytes(cipher), int(cipher.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plain.data()) + written, &last) !=
            1)
        return std::nullopt;
    plain.resize(written + last);
    return plain;
}

// The credentials of an envelope {"k","n","c","t"} (Base64 of its JSON), as the agent opens it.
std::optional<UnsealedCredentials> Open(const QByteArray& privateKey, const QString& envelope)
{
    const auto outer =
        QByteArray::fromBase64Encoding(envelope.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!outer)
        return std::nullopt;
    // Unpacks from the outside in: Base64, JSON, the RSA-wrapped AES key, then the GCM ciphertext,
    // which holds JSON again.
    const QJsonObject sealed = QJsonDocument::fromJson(outer.decoded).object();
    const std::optional<QByteArray> key = Unwrap(privateKey, FromBase64(sealed, "k"));
    if (!key)
        return std::nullopt;
    const std::optional<QByteArray> blob =
        OpenGcm(*key, FromBase64(sealed, "n"), FromBase64(sealed, "c"), FromBase64(sealed, "t"));
    if (!blob)
        return std::nullopt;
    const QJsonObject json = QJsonDocument::fromJson(*blob).object();
    if (!json.value(u"u").isString() || !json.value(u"p").isString())
        return std::nullopt;
    UnsealedCredentials credentials;
    credentials.User = json.value(u"u").toString();
    // Keeps a missing domain apart from an empty one: {"d":""} gives HasDomain true and an empty
    // Domain, while no "d" gives false.
    credentials.HasDomain = json.contains(u"d"_qs);
    credentials.Domain = json.value(u"d").toString();
    credentials.Password = json.value(u"p").toString();
    return credentials;
}

} // namespace

// Makes a fresh key pair, keeps the private half in the state and returns the public half as
// Base64, or an empty string on failure. A second call for the same request replaces the stored
// key, so envelopes sealed for the earlier one no longer open.
QString PublishElevationKey(ServerDouble& server, const QUuid& request)
{
    Key key(EVP_RSA_gen(2048));
    if (!key)
        return {};
    // Starting from null makes i2d_PrivateKey allocate the buffer, which must be freed here once
    // QByteArray has copied it.
    unsigned char* der = nullptr;
    const int privateSize = i2d_PrivateKey(key.get(), &der);
    if (privateSize <= 0)
        return {};
    server.State().ElevationKeys.insert(request, QByteArray(reinterpret_cast<const char*>(der), privateSize));
    OPENSSL_free(der);
    // A non-null pointer would make i2d_PUBKEY write to the freed buffer instead of allocating
    // one.
    der = nullptr;
    const int publicSize = i2d_PUBKEY(key.get(), &der);
    if (publicSize <= 0)
        return {};
    const QByteArray spki(reinterpret_cast<const char*>(der), publicSize);
    OPENSSL_free(der);
    return QString::fromLatin1(spki.toBase64());
}

// The routes build on each other through DoubleState, keyed by a.Id(0): a client fetches the key,
// posts an envelope sealed with it, then asks for elevation. The handlers keep a reference to
// server, so it must outlive them.
void AddElevationRoutes(ServerDouble& server)
{
    OnRequest(server, "GET", "/elevation/key",
              [&server](const DoubleRequest&, const RouteArgs& a, QJsonObject&, const Technician&) {
                  const auto key = server.State().ElevationKeys.find(a.Id(0));
                  // A key that is not published yet is answered with a JSON null, not an error.
                  if (key == server.State().ElevationKeys.end())
                      return Ok(QJsonObject{{u"publicKey"_qs, QJsonValue()}});
                  const unsigned char* der = Bytes(*key);
                  Key pair(d2i_AutoPrivateKey(nullptr, &der, key->size()));
                  unsigned char* spki = nullptr;
                  // Only the private key is stored, so the public half is derived on each call.
                  const int size = pair ? i2d_PUBKEY(pair.get(), &spki) : 0;
                  const QByteArray published(reinterpret_cast<const char*>(spki), size > 0 ? size : 0);
                  OPENSSL_free(spki);
                  return Ok(QJsonObject{{u"publicKey"_qs, QString::fromLatin1(published.toBase64())}});
              });
    OnRequest(server, "POST", "/elevation/secret",
              [&server](const DoubleRequest& r, const RouteArgs& a, QJsonObject&, const Technician&) {
                  const QString envelope = BodyObject(r).value(u"envelope").toString();
                  const auto key = server.State().ElevationKeys.find(a.Id(0));
                  if (envelope.isEmpty() || key == server.State().ElevationKeys.end())
                      return DoubleResponse::Problem(400, u"validation_failed"_qs);
                  const std::optional<UnsealedCredentials> opened = Open(*key, envelope);
                  if (!opened)
                      return DoubleResponse::Problem(400, u"validation_failed"_qs);
                  server.State().ElevationSecrets.insert(a.Id(0), *opened);
                  return DoubleResponse::Empty();
              });
    OnRequest(server, "POST", "/elevation",
              [&server](const DoubleRequest& r, const RouteArgs& a, QJsonObject& request, const Technician&) {
                  const QJsonObject body = BodyObject(r);
                  const QString method = body.value(u"method").toString();
                  const QString mode = body.value(u"mode").toString();
                  if ((method != u"client_consent" && method != u"technician_credentials") ||
                      (mode != u"one_time" && mode != u"permanent"))
                      return DoubleResponse::Problem(400, u"validation_failed"_qs);
                  // This method needs an entry in ElevationSecrets, which the secret route makes
                  // once an envelope has opened; client_consent passes without one.
                  if (method == u"technician_credentials" &&
                      !server.State().ElevationSecrets.contains(a.Id(0)))
                      return DoubleResponse::Problem(409, u"elevation_refused"_qs,
                                                     u"No credentials were supplied."_qs);
                  // Reached only when the checks have passed, so refused requests leave no entry.
                  // The two members are set before PushRequest because it is handed this same
                  // object.
                  server.State().ElevationRequests.append({a.Id(0), body});
                  request.insert(u"elevation"_qs, u"requested"_qs);
                  request.insert(u"elevationMode"_qs, mode);
                  PushRequest(server, request);
                  return DoubleResponse::Empty();
              });
}

} // namespace Tarnivex::ServerDouble
