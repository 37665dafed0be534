/*
 * Decodes the input as one STUN message, runs the readers of its error code, addresses and
 * integrity for crashes only, then encodes it and decodes the result, which must match in type, id
 * and attributes. Input that does not decode ends the run early.
 */
#include "transport/relay/StunMessage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Tarnivex::Transport;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto message = StunMessage::TryDecode(bytes);
    if (!message)
        return 0;
    (void)message->ErrorCode();
    for (std::uint16_t type : {StunMessage::XorMappedAddress, StunMessage::XorRelayedAddress}) {
        if (const auto endpoint = message->GetXorAddress(type))
            (void)endpoint->ToString();
    }
    (void)message->VerifyIntegrity("key");
    // What was read writes back to a message that reads as the same (while its length still fits the header).
    const QByteArray written = message->Encode();
    // The 20 bytes are the STUN header, which its own 16-bit length field does not count.
    if (written.size() > 20 + 65'535)
        return 0;
    const auto again = StunMessage::TryDecode(written);
    if (!again || again->Type() != message->Type() || again->Id() != message->Id() ||
        again->Attributes() != message->Attributes())
        std::abort();
    return 0;
}
