#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace Tarnivex::Server {

// A fixed-size byte buffer for keys, passwords and plaintexts: never copied implicitly, zeroed when it
// is released. Zero() may also be called early, once the secret is no longer needed.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size);
    SecretBytes(const void* data, std::size_t size);
    ~SecretBytes();

    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    // A separate copy, for a holder that keeps its own.
    SecretBytes Clone() const { return SecretBytes(data(), size_); }

    std::uint8_t* data() { return bytes_.get(); }
    const std::uint8_t* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::span<const std::uint8_t> span() const { return {bytes_.get(), size_}; }

    // Overwrites the contents with zeros; the size stays.
    void Zero();

private:
    void Release();

    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
};

} // namespace Tarnivex::Server
