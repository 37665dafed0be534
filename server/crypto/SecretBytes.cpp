/*
 * Keeps secret bytes on the heap and overwrites them before the memory is freed.
 */
#include "server/crypto/SecretBytes.h"

#include <openssl/crypto.h>

#include <cstring>

namespace Tarnivex::Server {

// Size 0 allocates nothing and leaves a null pointer; otherwise the bytes start as zeros.
SecretBytes::SecretBytes(std::size_t size) : bytes_(size ? new std::uint8_t[size]() : nullptr), size_(size) {}

SecretBytes::SecretBytes(const void* data, std::size_t size) : SecretBytes(size)
{
    if (size) {
        std::memcpy(bytes_.get(), data, size);
    }
}

SecretBytes::~SecretBytes()
{
    Release();
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)), size_(other.size_)
{
    other.size_ = 0;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept
{
    // Without this test, a self-move would wipe the secret it should keep.
    if (this != &other) {
        Release();
        bytes_ = std::move(other.bytes_);
        size_ = other.size_;
        other.size_ = 0;
    }
    return *this;
}

void SecretBytes::Zero()
{
    if (bytes_) {
        // Unlike a plain memset before a free, this call is not optimised away.
        OPENSSL_cleanse(bytes_.get(), size_);
    }
}

void SecretBytes::Release()
{
    // Zeroing comes first, as it needs both the pointer and the size.
    Zero();
    bytes_.reset();
    size_ = 0;
}

} // namespace Tarnivex::Server
