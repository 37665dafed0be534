#include "RtpDepacketizer.h"

namespace Tarnivex::Transport::Native {

namespace {
constexpr std::uint8_t StapA = 24;
constexpr std::uint8_t FuA = 28;
constexpr std::uint8_t StartCode[] = {0, 0, 0, 1};
} // namespace

void H264Depacketizer::AppendNal(std::span<const std::uint8_t> nal)
{
    if (nal.empty())
        return;
    unit_.insert(unit_.end(), std::begin(StartCode), std::end(StartCode));
    unit_.insert(unit_.end(), nal.begin(), nal.end());
}

void H264Depacketizer::Flush()
{
    if (fragmenting_) {
        unit_.resize(fragmentStart_);
        fragmenting_ = false;
    }
    if (open_ && !unit_.empty())
        sink_(std::move(unit_), timestamp_);
    unit_ = {};
    open_ = false;
}

void H264Depacketizer::Push(const RtpPacketView& packet)
{
    if (open_ && packet.timestamp != timestamp_)
        Flush();
    const bool gap = open_ && static_cast<std::uint16_t>(lastSequence_ + 1) != packet.sequence;
    if (!open_) {
        open_ = true;
        timestamp_ = packet.timestamp;
    }
    lastSequence_ = packet.sequence;
    if (gap && fragmenting_) {
        unit_.resize(fragmentStart_);
        fragmenting_ = false;
    }

    const auto payload = packet.payload;
    if (!payload.empty()) {
        const std::uint8_t type = payload[0] & 0x1F;
        if (type == StapA) {
            std::size_t at = 1;
            while (at + 2 <= payload.size()) {
                const std::size_t size = (std::size_t(payload[at]) << 8) | payload[at + 1];
                at += 2;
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
                        unit_.resize(fragmentStart_);
                    fragmentStart_ = unit_.size();
                    fragmenting_ = true;
                    unit_.insert(unit_.end(), std::begin(StartCode), std::end(StartCode));
                    unit_.push_back(static_cast<std::uint8_t>((payload[0] & 0xE0) | (payload[1] & 0x1F)));
                }
                if (fragmenting_) {
                    unit_.insert(unit_.end(), payload.begin() + 2, payload.end());
                    if (end)
                        fragmenting_ = false;
                }
            }
        } else if (type >= 1 && type <= 23) {
            if (fragmenting_) {
                unit_.resize(fragmentStart_);
                fragmenting_ = false;
            }
            AppendNal(payload);
        }
    }
    if (packet.marker)
        Flush();
}

void OpusDepacketizer::Push(const RtpPacketView& packet)
{
    sink_(std::vector<std::uint8_t>(packet.payload.begin(), packet.payload.end()), packet.timestamp);
}

} // namespace Tarnivex::Transport::Native
