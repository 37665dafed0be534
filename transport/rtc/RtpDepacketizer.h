#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace Tarnivex::Transport::Native {

// One RTP packet as the depacketizers see it: the payload, the marker bit, the timestamp and the sequence
// number of the header.
struct RtpPacketView {
    std::span<const std::uint8_t> payload;
    bool marker = false;
    std::uint32_t timestamp = 0;
    std::uint16_t sequence = 0;
};

// `key`: the unit holds a slice of an IDR picture (always false for sound). The unit is handed over, never
// copied again: it is built in the array the sink is given.
using FrameSink = std::function<void(QByteArray&& frame, std::uint32_t timestamp, bool key)>;

// Rebuilds H.264 access units from RTP (single NAL units, STAP-A and FU-A), each NAL unit preceded by
// 00 00 00 01. An access unit ends at the packet with the marker bit, or when the timestamp changes (the
// marked packet was lost). A NAL unit whose fragments are not all there is left out. The unit is marked key
// here, from the NAL types it is built of, so that no reader above scans it again.
//
// We depacketize ourselves: GStreamer's rtph264depay hands one access unit over as several buffers when the
// sender repeats SPS and PPS before each slice of an IDR picture, and never tells the RTP timestamp.
//
// A unit is bounded: a sender that keeps one timestamp and never marks a packet would otherwise grow it
// without end. A unit that passes `maxUnitBytes` is dropped whole (the rest of it too, up to its end), before
// any memory past the bound is taken, and
// `onDropped` is called once for it, so that the receiver can ask for a key frame.
class H264Depacketizer {
public:
    // The largest picture the decode pipeline shows is 8192 × 4352 pixels; coded without any compression
    // (PCM macroblocks, 1.5 bytes a pixel in 4:2:0) with every emulation-prevention byte H.264 can need (a
    // third more), it takes 2 bytes a pixel. No unit the console can show is larger.
    static constexpr std::size_t MaxUnitBytes = std::size_t{8192} * 4352 * 2;

    explicit H264Depacketizer(FrameSink sink, std::function<void()> onDropped = {},
                              std::size_t maxUnitBytes = MaxUnitBytes)
        : sink_(std::move(sink)), onDropped_(std::move(onDropped)), maxUnitBytes_(maxUnitBytes)
    {
    }
    void Push(const RtpPacketView& packet);

private:
    void Flush();
    void AppendNal(std::span<const std::uint8_t> nal);
    // Drops the NAL unit being reassembled from fragments.
    void DropFragment();
    // False when a payload of that size could take the unit past the bound: the unit is then dropped.
    bool Room(std::size_t payloadBytes);

    FrameSink sink_;
    std::function<void()> onDropped_;
    std::size_t maxUnitBytes_;
    bool dropping_ = false; // the open unit passed the bound: the rest of it is skipped
    QByteArray unit_;
    std::uint32_t timestamp_ = 0;
    bool open_ = false;
    bool fragmenting_ = false;
    std::size_t fragmentStart_ = 0;
    // IDR slices kept in the open unit, and whether the fragment being reassembled is one.
    int idrSlices_ = 0;
    bool fragmentIsIdr_ = false;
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
