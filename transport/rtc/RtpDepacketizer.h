#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace Tarnivex::Transport::Native {

// One RTP packet as the depacketizers see it: the payload, the marker bit, the timestamp and the sequence
// number of the header.
struct RtpPacketView {
    std::span<const std::uint8_t> payload;
    bool marker = false;
    std::uint32_t timestamp = 0;
    std::uint16_t sequence = 0;
};

using FrameSink = std::function<void(std::vector<std::uint8_t>&& frame, std::uint32_t timestamp)>;

// Rebuilds H.264 access units from RTP (single NAL units, STAP-A and FU-A), each NAL unit preceded by
// 00 00 00 01. An access unit ends at the packet with the marker bit, or when the timestamp changes (the
// marked packet was lost). A NAL unit whose fragments are not all there is left out.
//
// We depacketize ourselves: GStreamer's rtph264depay hands one access unit over as several buffers when the
// sender repeats SPS and PPS before each slice of an IDR picture, and never tells the RTP timestamp.
class H264Depacketizer {
public:
    explicit H264Depacketizer(FrameSink sink) : sink_(std::move(sink)) {}
    void Push(const RtpPacketView& packet);

private:
    void Flush();
    void AppendNal(std::span<const std::uint8_t> nal);

    FrameSink sink_;
    std::vector<std::uint8_t> unit_;
    std::uint32_t timestamp_ = 0;
    bool open_ = false;
    bool fragmenting_ = false;
    std::size_t fragmentStart_ = 0;
    std::uint16_t lastSequence_ = 0;
};

// Opus over RTP: every payload is one frame.
class OpusDepacketizer {
public:
    explicit OpusDepacketizer(FrameSink sink) : sink_(std::move(sink)) {}
    void Push(const RtpPacketView& packet);

private:
    FrameSink sink_;
};

} // namespace Tarnivex::Transport::Native
