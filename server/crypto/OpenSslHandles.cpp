/*
 * Decodes DER public keys into owned OpenSSL handles.
 */
#include "server/crypto/OpenSslHandles.h"

#include "server/crypto/CryptographicError.h"

#include <openssl/x509.h>

#include <climits>

namespace Tarnivex::Server {

Pkey ImportSubjectPublicKeyInfo(const unsigned char* der, std::size_t size)
{
    const unsigned char* cursor = der;
    Pkey key(size <= LONG_MAX ? d2i_PUBKEY(nullptr, &cursor, static_cast<long>(size)) : nullptr);
    // d2i_PUBKEY moves the cursor past what it read, so a valid key followed by even one extra
    // byte is refused too.
    if (!key || cursor != der + size) {
        throw CryptographicError::FromOpenSsl("Clé publique illisible (SubjectPublicKeyInfo attendu)");
    }
    return key;
}

} // namespace Tarnivex::Server
