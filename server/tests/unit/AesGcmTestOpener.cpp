/*
 * Decrypts AES-256-GCM messages and exports public keys through OpenSSL, so that the seal tests
 * can check results independently of the code that seals.
 */
#include "AesGcmTestOpener.h"

#include <openssl/x509.h>

namespace Kestova::Testing::Server {

const unsigned char* U(const QByteArray& b)
{
    return reinterpret_cast<const unsigned char*>(b.constData());
}

QByteArray KeyPair::PublicDer() const
{
    unsigned char* der = nullptr;
    // Given a null pointer, OpenSSL allocates the buffer itself; the bytes are copied out before
    // that buffer goes back through OPENSSL_free.
    const int n = i2d_PUBKEY(key, &der);
    QByteArray out(reinterpret_cast<const char*>(der), n);
    OPENSSL_free(der);
    return out;
}

std::optional<QByteArray> OpenGcm(const QByteArray& key, const QByteArray& nonce, const QByteArray& ad,
                                  const QByteArray& ciphertext, const QByteArray& tag)
{
    // EVP_DecryptInit_ex takes no lengths for key and nonce and would read past shorter arrays.
    if (key.size() != 32 || nonce.size() != 12 || tag.size() != 16) {
        return std::nullopt;
    }
    QByteArray plain(ciphertext.size(), '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    // The order matters: associated data precedes the ciphertext, and the tag must be set before
    // the final call, which returns 1 only when it verifies.
    bool ok =
        EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, U(key), U(nonce)) == 1 &&
        (ad.isEmpty() || EVP_DecryptUpdate(ctx, nullptr, &n, U(ad), static_cast<int>(ad.size())) == 1) &&
        EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &n, U(ciphertext),
                          static_cast<int>(ciphertext.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<char*>(tag.constData())) == 1 &&
        EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + n, &n) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) {
        return std::nullopt;
    }
    return plain;
}

} // namespace Kestova::Testing::Server
