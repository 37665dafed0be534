/*
 * Creates a P-256 key pair through OpenSSL for each object, exports its public half and signs text
 * with the private half. The object owns the key from constructor to destructor, so two instances
 * act as two unrelated signers.
 */
#include "ReleaseKeys.h"

#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

TestReleaseKey::TestReleaseKey()
{
    key_ = EVP_EC_gen("P-256");
}

TestReleaseKey::~TestReleaseKey()
{
    EVP_PKEY_free(key_);
}

QString TestReleaseKey::PublicKeyLine() const
{
    // A null pointer makes i2d_PUBKEY allocate the buffer, which is copied before it is freed.
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key_, &der);
    const QByteArray bytes(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return QString::fromLatin1(bytes.toBase64());
}

QString TestReleaseKey::Sign(const QString& payload) const
{
    const QByteArray data = payload.toUtf8();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    size_t length = 0;
    EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key_);
    // Without an output buffer this call only reports the largest possible DER length. The second
    // call signs and sets `length` to the real, possibly shorter, one.
    EVP_DigestSign(context, nullptr, &length, reinterpret_cast<const unsigned char*>(data.constData()),
                   data.size());
    QByteArray der(qsizetype(length), '\0');
    EVP_DigestSign(context, reinterpret_cast<unsigned char*>(der.data()), &length,
                   reinterpret_cast<const unsigned char*>(data.constData()), data.size());
    EVP_MD_CTX_free(context);
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.constData());
    ECDSA_SIG* signature = d2i_ECDSA_SIG(nullptr, &cursor, long(length));
    QByteArray fixed(64, '\0');
    // Padding with leading zeros keeps r in bytes 0 to 31 and s in bytes 32 to 63, even when a
    // number is short.
    BN_bn2binpad(ECDSA_SIG_get0_r(signature), reinterpret_cast<unsigned char*>(fixed.data()), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(signature), reinterpret_cast<unsigned char*>(fixed.data()) + 32, 32);
    ECDSA_SIG_free(signature);
    return QString::fromLatin1(fixed.toBase64());
}
