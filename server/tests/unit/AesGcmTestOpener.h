#pragma once

// The opening side of AES-256-GCM written straight on OpenSSL, as the peers that open the console's files
// and seals would write it: the tests prove that what the console seals opens to the exact plaintext.

#include <QByteArray>
#include <QUuid>

#include <openssl/evp.h>

#include <optional>

namespace Kestova::Testing::Server {

struct KeyPair {
    EVP_PKEY* key = nullptr;
    ~KeyPair() { EVP_PKEY_free(key); }
    QByteArray PublicDer() const;
};

const unsigned char* U(const QByteArray& bytes);

// AES-256-GCM open; none when the tag does not verify.
std::optional<QByteArray> OpenGcm(const QByteArray& key, const QByteArray& nonce, const QByteArray& ad,
                                  const QByteArray& ciphertext, const QByteArray& tag);

} // namespace Kestova::Testing::Server
