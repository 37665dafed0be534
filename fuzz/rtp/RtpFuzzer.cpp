// Packets of the screen's and the sound's tracks as the other computer sends them. The input is a list of
// packets, each: a flags byte (bit 0 the marker, bit 1 the next timestamp, bit 2 a lost packet before it),
// a 2-byte big-endian payload length, then the payload. The H.264 bound is small here, so that the fuzzer
// reaches the drop of an oversized unit.
#include "fuzz/support/FuzzCheck.h"
#include "transport/rtc/RtpDepacketizer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using Kestova::Fuzz::Check;
using namespace Tarnivex::Transport::Native;

namespace {

constexpr std::size_t Bound = 16 * 1024;

void CheckUnit(const QByteArray& unit, bool key)
{
    Check(!unit.isEmpty() && static_cast<std::size_t>(unit.size()) <= Bound);
    Check(unit.size() > 4 && std::memcmp(unit.constData(), "\0\0\0\1", 4) == 0);
    // The key flag follows the packets' NAL headers; a unit whose own bytes hold start codes of their own
    // may read otherwise when scanned again, so it is not checked against a scan.
    (void)key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    H264Depacketizer video([](QByteArray&& unit, std::uint32_t, bool key) { CheckUnit(unit, key); }, {},
                           Bound);
    std::size_t sounds = 0;
    std::size_t lastSound = 0;
    OpusDepacketizer sound([&](QByteArray&& frame, std::uint32_t, bool key) {
        Check(!key && static_cast<std::size_t>(frame.size()) == lastSound);
        ++sounds;
    });
    std::uint32_t timestamp = 0;
    std::uint16_t sequence = 0;
    std::size_t at = 0;
    std::size_t sent = 0;
    while (at + 3 <= size) {
        const std::uint8_t flags = data[at];
        const std::size_t length =
            std::min<std::size_t>(size - at - 3, (std::size_t{data[at + 1]} << 8) | data[at + 2]);
        at += 3;
        if (flags & 2)
            timestamp += 3000;
        sequence = static_cast<std::uint16_t>(sequence + ((flags & 4) ? 2 : 1));
        const RtpPacketView packet{std::span<const std::uint8_t>(data + at, length), (flags & 1) != 0,
                                   timestamp, sequence};
        video.Push(packet);
        if (length > 0) {
            lastSound = length;
            sound.Push(packet);
            ++sent;
        }
        at += length;
    }
    Check(sounds == sent);
    return 0;
}
