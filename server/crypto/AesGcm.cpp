/*
 * Encrypts and decrypts a whole message in one call with AES-256-GCM through OpenSSL's EVP
 * interface. Seal and Open both take a keyed context from Start, feed the associated data, then
 * the payload, and finish with the tag; GCM needs that order, because associated data must go in
 * before any payload. No state outlives a call, and the context is freed on every way out.
 */
#include "server/crypto/AesGcm.h"

#include "server/crypto/CryptographicError.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

namespace Tarnivex::Server {

namespace {

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// OpenSSL takes lengths as int. A size above INT_MAX would change value in the cast, so it is
// refused here.
int Length(std::size_t size)
{
    if (size > static_cast<std::size_t>(INT_MAX)) {
        throw CryptographicError("AES-GCM : données trop longues.");
    }
    return static_cast<int>(size);
}

CipherContext Start(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce, bool encrypt)
{
    // OpenSSL gets bare pointers and reads 32 key bytes and 12 nonce bytes from them, so a shorter
    // span would be read past its end.
    if (key.size() != 32 || nonce.size() != 12) {
        throw CryptographicError("AES-GCM : clé ou nonce de mauvaise taille.");
    }
    CipherContext context(EVP_CIPHER_CTX_new());
    // The cipher is chosen first, without key or nonce, so that the nonce length is set before the
    // nonce itself is loaded.
    if (!context ||
        EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
        EVP_CipherInit_ex(context.get(), nullptr, nullptr, key.data(), nonce.data(), encrypt) != 1) {
        throw CryptographicError::FromOpenSsl("AES-GCM : initialisation impossible");
    }
    return context;
}

void AddAssociatedData(EVP_CIPHER_CTX* context, std::span<const std::uint8_t> associatedData)
{
    int ignored = 0;
    // A null output pointer tells OpenSSL that the input is associated data: authenticated, but
    // not encrypted. An empty span adds nothing and is skipped.
    if (!associatedData.empty() && EVP_CipherUpdate(context, nullptr, &ignored, associatedData.data(),
                                                    Length(associatedData.size())) != 1) {
        throw CryptographicError::FromOpenSsl("AES-GCM : données associées refusées");
    }
}

} // namespace

// The caller provides plain.size() bytes at `ciphertext` and 16 at `tag`. A nonce must not be used
// twice with the same key, or GCM loses its protection.
void AesGcm::Seal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                  std::span<const std::uint8_t> associatedData, std::span<const std::uint8_t> plain,
                  std::uint8_t* ciphertext, std::uint8_t* tag)
{
    CipherContext context = Start(key, nonce, true);
    AddAssociatedData(context.get(), associatedData);
    int written = 0;
    if (!plain.empty() &&
        EVP_EncryptUpdate(context.get(), ciphertext, &written, plain.data(), Length(plain.size())) != 1) {
        throw CryptographicError::FromOpenSsl("AES-GCM : chiffrement impossible");
    }
    int last = 0;
    // GCM adds no padding, so the final call writes no bytes, but it completes the tag and must
    // come before the tag is read.
    if (EVP_EncryptFinal_ex(context.get(), ciphertext + written, &last) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, 16, tag) != 1) {
        throw CryptographicError::FromOpenSsl("AES-GCM : chiffrement impossible");
    }
}

// `plain` needs ciphertext.size() bytes. It is filled before the tag is verified, so its contents
// must be discarded when this throws.
void AesGcm::Open(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                  std::span<const std::uint8_t> associatedData, std::span<const std::uint8_t> ciphertext,
                  std::span<const std::uint8_t> tag, std::uint8_t* plain)
{
    if (tag.size() != 16) {
        throw CryptographicError("AES-GCM : étiquette de mauvaise taille.");
    }
    CipherContext context = Start(key, nonce, false);
    AddAssociatedData(context.get(), associatedData);
    int written = 0;
    if (!ciphertext.empty() && EVP_DecryptUpdate(context.get(), plain, &written, ciphertext.data(),
                                                 Length(ciphertext.size())) != 1) {
        throw CryptographicError::FromOpenSsl("AES-GCM : déchiffrement impossible");
    }
    int last = 0;
    // The expected tag has to be set before the final call, which does the comparison. The
    // const_cast is there because the control call takes a non-const pointer.
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, 16, const_cast<std::uint8_t*>(tag.data())) !=
            1 ||
        EVP_DecryptFinal_ex(context.get(), plain + written, &last) != 1) {
        throw CryptographicError("Le jeton d'authentification ne correspond pas aux données chiffrées.");
    }
}

void AesGcm::Random(std::uint8_t* buffer, std::size_t size)
{
    if (RAND_bytes(buffer, Length(size)) != 1) {
        throw CryptographicError::FromOpenSsl("Générateur aléatoire indisponible");
    }
}

} // namespace Tarnivex::Server
