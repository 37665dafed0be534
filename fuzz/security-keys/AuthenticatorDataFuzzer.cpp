// The bytes are what libfido2 hands out as the authenticator data of an assertion. UnwrapAuthenticatorData
// must refuse cleanly or give exactly the content of one CBOR byte string (major type 2, a length of at
// most four bytes) that spans the whole input.

#include "server/securitykeys/LinuxFido2.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using Tarnivex::Server::LinuxFido2;

namespace {

void Check(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

// The size of the CBOR head that the first byte announces.
std::size_t HeadSize(std::uint8_t first)
{
    const unsigned info = first & 0x1F;
    return info < 24 ? 1 : 1 + (std::size_t{1} << (info - 24));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool nullRefused = !LinuxFido2::UnwrapAuthenticatorData(nullptr, 0);
    Check(nullRefused);

    const auto body = LinuxFido2::UnwrapAuthenticatorData(data, size);
    if (!body) {
        return 0;
    }
    Check(size > 0 && (data[0] >> 5) == 2 && (data[0] & 0x1F) <= 26);
    const std::size_t head = HeadSize(data[0]);
    Check(head <= size && static_cast<std::size_t>(body->size()) == size - head);
    Check(body->isEmpty() || std::memcmp(body->constData(), data + head, size - head) == 0);
    // The head states the body's length, in big-endian order.
    std::uint64_t length = data[0] & 0x1F;
    if (head > 1) {
        length = 0;
        for (std::size_t i = 1; i < head; ++i) {
            length = (length << 8) | data[i];
        }
    }
    Check(length == static_cast<std::uint64_t>(body->size()));
    return 0;
}
