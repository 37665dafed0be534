/*
 * Turns RTP packets back into frames for a sink. H264Depacketizer::Push opens a unit at its first
 * packet, appends the NAL units of each payload to one buffer, and Flush moves that buffer to the
 * sink at the marker bit or once another timestamp arrives. Packets are taken in the order they
 * are pushed, so one out of order within a unit counts as a gap. OpusDepacketizer keeps nothing
 * between packets.
 */
#include "RtpDepacketizer.h"

#include "bitstream/H264Bitstream.h"

#include <algorithm>

namespace Tarnivex::Transport::Native {

namespace {
constexpr std::uint8_t StapA = 24;
constexpr std::uint8_t FuA = 28;
constexpr std::uint8_t StartCode[] = {0, 0, 0, 1};

void Append(QByteArray& unit, std::span<const std::uint8_t> bytes)
{
    unit.append(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

bool IsIdrSlice(std::uint8_t header)
{
    return (header & 0x1F) == Media::H264Bitstream::IdrSlice;
}
} // namespace

void H264Depacketizer::AppendNal(std::span<const std::uint8_t> nal)
{
    if (nal.empty())
        return;
    if (IsIdrSlice(nal[0]))
        ++idrSlices_;
    Append(unit_, StartCode);
    Append(unit_, nal);
}

void H264Depacketizer::DropFragment()
{
    // The start code and the rebuilt header go too, since fragmentStart_ was taken before them;
    // NAL units completed earlier stay in the unit.
    unit_.truncate(static_cast<qsizetype>(fragmentStart_));
    fragmenting_ = false;
    fragmentIsIdr_ = false;
}

bool H264Depacketizer::Room(std::size_t payloadBytes)
{
    // A payload grows the unit by at most twice its size (a STAP-A of 1-byte NAL units: 3 bytes each
    // become 5), plus one start code.
    const std::size_t most = static_cast<std::size_t>(unit_.size()) + 2 * payloadBytes + sizeof(StartCode);
    // A 1200-byte payload on an empty unit gives most = 0 + 2400 + 4 = 2404.
    if (most <= maxUnitBytes_) {
        // Grown by doubling, but never past the bound.
        const auto capacity = static_cast<std::size_t>(unit_.capacity());
        if (most > capacity)
            unit_.reserve(static_cast<qsizetype>(std::min(std::max(most, 2 * capacity), maxUnitBytes_)));
        return true;
    }
    // dropping_ keeps the later packets of this timestamp out until Flush clears it, which is why
    // onDropped_ runs once per unit.
    unit_ = {};
    fragmenting_ = false;
    fragmentIsIdr_ = false;
    idrSlices_ = 0;
    dropping_ = true;
    if (onDropped_)
        onDropped_();
    return false;
}

void H264Depacketizer::Flush()
{
    // A fragment still open here never got its end bit, so its partial bytes must not reach the
    // sink.
    if (fragmenting_)
        DropFragment();
    if (open_ && !unit_.isEmpty())
        sink_(std::move(unit_), timestamp_, idrSlices_ > 0);
    unit_ = {};
    open_ = false;
    dropping_ = false;
    idrSlices_ = 0;
}

void H264Depacketizer::Push(const RtpPacketView& packet)
{
    if (open_ && packet.timestamp != timestamp_)
        Flush();
    // The cast makes 0 the successor of 65535, so a sequence wrap is no gap. This is read before
    // open_ is set: the first packet of a unit is not compared with the unit before.
    const bool gap = open_ && static_cast<std::uint16_t>(lastSequence_ + 1) != packet.sequence;
    if (!open_) {
        open_ = true;
        timestamp_ = packet.timestamp;
    }
    lastSequence_ = packet.sequence;
    if (gap && fragmenting_)
        DropFragment();

    const auto payload = packet.payload;
    if (!payload.empty() && !dropping_ && Room(payload.size())) {
        const std::uint8_t type = payload[0] & 0x1F;
        if (type == StapA) {
            std::size_t at = 1;
            while (at + 2 <= payload.size()) {
                const std::size_t size = (std::size_t(payload[at]) << 8) | payload[at + 1];
                at += 2;
                // A size that runs past the payload ends the loop; the NAL units already taken
                // stay.
                if (at + size > payload.size())
                    break;
                AppendNal(payload.subspan(at, size));
                at += size;
            }
        } else if (type == FuA) {
            if (payload.size() >= 2) {
                const bool start = payload[1] & 0x80;
                const bool end = payload[1] & 0x40;
                if (start) {
                    if (fragmenting_)
                        DropFragment();
                    fragmentStart_ = static_cast<std::size_t>(unit_.size());
                    fragmenting_ = true;
                    fragmentIsIdr_ = IsIdrSlice(payload[1]);
                    Append(unit_, StartCode);
                    // The NAL header was split in two: the top three bits come from the first
                    // byte, the type from the second. 0x7C and 0x85 give 0x60 | 0x05 = 0x65, an
                    // IDR slice.
                    unit_.append(static_cast<char>((payload[0] & 0xE0) | (payload[1] & 0x1F)));
                }
                if (fragmenting_) {
                    Append(unit_, payload.subspan(2));
                    if (end) {
                        // Only a whole fragmented NAL unit counts.
                        if (fragmentIsIdr_)
                            ++idrSlices_;
                        fragmenting_ = false;
                        fragmentIsIdr_ = false;
                    }
                }
            }
        } else if (type >= 1 && type <= 23) {
            if (fragmenting_)
                DropFragment();
            AppendNal(payload);
        }
    }
    if (packet.marker)
        Flush();
}

void OpusDepacketizer::Push(const RtpPacketView& packet)
{
    sink_(QByteArray(reinterpret_cast<const char*>(packet.payload.data()),
                     static_cast<qsizetype>(packet.payload.size())),
          packet.timestamp, false);
}

} // namespace Tarnivex::Transport::Native
