/*
 * Checks a signature over a text by turning each input into what OpenSSL expects: Base64 to bytes,
 * the fixed-width r‖s pair to DER, and each key to an EVP_PKEY. The signature is converted once,
 * then the keys are tried in turn until one verifies it. Malformed input gives false instead of an
 * exception, and an empty key list verifies nothing.
 */
#include "ReleaseSignature.h"

#include <QByteArray>
#include <QStringList>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>

namespace Tarnivex::App {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct SignatureFree {
    void operator()(ECDSA_SIG* signature) const { ECDSA_SIG_free(signature); }
};

// The decoder stops at a character outside the alphabet, and the length test also refuses missing
// padding: "QUI=" passes, "QUI" does not.
std::optional<QByteArray> StrictBase64(const QString& text)
{
    auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || text.size() % 4 != 0)
        return std::nullopt;
    return *decoded;
}

// r‖s to the DER form that OpenSSL verifies.
std::optional<QByteArray> ToDer(const QByteArray& fixedWidth)
{
    if (fixedWidth.isEmpty() || fixedWidth.size() % 2 != 0)
        return std::nullopt;
    // Each half is one big-endian integer: 64 bytes give a 32-byte r and a 32-byte s.
    const int half = int(fixedWidth.size() / 2);
    std::unique_ptr<ECDSA_SIG, SignatureFree> signature(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(reinterpret_cast<const unsigned char*>(fixedWidth.constData()), half, nullptr);
    BIGNUM* s =
        BN_bin2bn(reinterpret_cast<const unsigned char*>(fixedWidth.constData()) + half, half, nullptr);
    // On success the signature object owns r and s, so they are freed by hand only when this
    // condition fails; BN_free accepts null.
    if (!signature || !r || !s || ECDSA_SIG_set0(signature.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return std::nullopt;
    }
    // A null output pointer makes OpenSSL allocate the buffer, which must go back through
    // OPENSSL_free once copied.
    unsigned char* der = nullptr;
    const int length = i2d_ECDSA_SIG(signature.get(), &der);
    if (length <= 0)
        return std::nullopt;
    QByteArray out(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return out;
}

bool VerifyWith(const QByteArray& keyDer, const QByteArray& payload, const QByteArray& signatureDer)
{
    const auto* cursor = reinterpret_cast<const unsigned char*>(keyDer.constData());
    std::unique_ptr<EVP_PKEY, KeyFree> key(d2i_PUBKEY(nullptr, &cursor, long(keyDer.size())));
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC)
        return false;
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return false;
    // The call returns 1 for a match, 0 for a mismatch and may return a negative value on error,
    // so comparing with 1 keeps errors from counting as true.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signatureDer.constData()),
                            size_t(signatureDer.size()),
                            reinterpret_cast<const unsigned char*>(payload.constData()),
                            size_t(payload.size())) == 1;
}

} // namespace

bool ReleaseSignature::Verify(const QString& payload, const QString& signatureBase64,
                              const QList<QString>& trustedPublicKeys)
{
    if (signatureBase64.isEmpty())
        return false;
    const auto signature = StrictBase64(signatureBase64);
    if (!signature)
        return false;
    const auto der = ToDer(*signature);
    if (!der)
        return false;
    const QByteArray bytes = payload.toUtf8();
    for (const QString& key : trustedPublicKeys) {
        const auto keyDer = StrictBase64(key);
        if (keyDer && VerifyWith(*keyDer, bytes, *der))
            return true;
    }
    return false;
}

QList<QString> ReleaseSignature::ParseKeys(const QString& text)
{
    QList<QString> keys;
    for (const QString& line : text.split(u'\n')) {
        // Trimming also drops the carriage return of files with CRLF line ends.
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith(u'#'))
            keys.append(trimmed);
    }
    return keys;
}

} // namespace Tarnivex::App
