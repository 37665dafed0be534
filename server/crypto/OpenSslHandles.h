#pragma once

#include <openssl/evp.h>

#include <memory>

namespace Tarnivex::Server {

// Owners of the OpenSSL objects that the sealing code makes.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree>;

// A public key from its DER SubjectPublicKeyInfo; throws CryptographicError when OpenSSL refuses it.
Pkey ImportSubjectPublicKeyInfo(const unsigned char* der, std::size_t size);

} // namespace Tarnivex::Server
