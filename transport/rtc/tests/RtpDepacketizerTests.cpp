#include "RtpDepacketizer.h"

#include <gtest/gtest.h>

using namespace Tarnivex::Transport::Native;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Collected {
    std::vector<std::pair<Bytes, std::uint32_t>> frames;
    std::vector<bool> keys;
    FrameSink Sink()
    {
        return [this](QByteArray&& frame, std::uint32_t ts, bool key) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.constData());
            frames.emplace_back(Bytes(bytes, bytes + frame.size()), ts);
            keys.push_back(key);
        };
    }
};

void Push(H264Depacketizer& d, const Bytes& payload, std::uint16_t seq, std::uint32_t ts, bool marker)
{
    d.Push({payload, marker, ts, seq});
}

Bytes Annexb(std::initializer_list<Bytes> nals)
{
    Bytes out;
    for (const auto& nal : nals) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

const Bytes Sps{0x67, 0x42, 0xE0, 0x1F};
const Bytes Pps{0x68, 0xCE, 0x3C};
const Bytes Idr1{0x65, 0x88, 0x01};
const Bytes Idr2{0x65, 0x88, 0x02};

} // namespace

TEST(H264Depacketizer, OneAccessUnitWithParameterSetsBeforeEachSliceStaysWholeUntilTheMarker)
{
    // The sender repeats SPS and PPS before every slice of an IDR picture: rtph264depay cuts this into
    // several units, we keep it one, with its RTP timestamp.
    Collected out;
    H264Depacketizer d(out.Sink());
    Push(d, Sps, 1, 9000, false);
    Push(d, Pps, 2, 9000, false);
    Push(d, Idr1, 3, 9000, false);
    Push(d, Sps, 4, 9000, false);
    Push(d, Pps, 5, 9000, false);
    Push(d, Idr2, 6, 9000, true);
    ASSERT_EQ(out.frames.size(), 1u);
    EXPECT_EQ(out.frames[0].first, Annexb({Sps, Pps, Idr1, Sps, Pps, Idr2}));
    EXPECT_EQ(out.frames[0].second, 9000u);
}

TEST(H264Depacketizer, StapAAndFuAAreUnpacked)
{
    Collected out;
    H264Depacketizer d(out.Sink());
    Bytes stap{24, 0, 4};
    stap.insert(stap.end(), Sps.begin(), Sps.end());
    stap.insert(stap.end(), {0, 3});
    stap.insert(stap.end(), Pps.begin(), Pps.end());
    Push(d, stap, 10, 3000, false);
    Push(d, {0x7C, 0x85, 0xAA}, 11, 3000, false); // FU-A start of an IDR slice (type 5, NRI 3)
    Push(d, {0x7C, 0x05, 0xBB}, 12, 3000, false);
    Push(d, {0x7C, 0x45, 0xCC}, 13, 3000, true);
    ASSERT_EQ(out.frames.size(), 1u);
    EXPECT_EQ(out.frames[0].first, Annexb({Sps, Pps, {0x65, 0xAA, 0xBB, 0xCC}}));
}

TEST(H264Depacketizer, ALostMarkerEndsTheUnitAtTheNextTimestampAndALostFragmentDropsOnlyItsNalUnit)
{
    Collected out;
    H264Depacketizer d(out.Sink());
    Push(d, Idr1, 1, 100, false); // its marked packet never comes
    Push(d, {0x41, 0x01}, 2, 200, false);
    Push(d, {0x5C, 0x81, 0x01}, 3, 200, false); // FU-A start; the middle fragment (4) is lost
    Push(d, {0x5C, 0x41, 0x03}, 5, 200, true);
    ASSERT_EQ(out.frames.size(), 2u);
    EXPECT_EQ(out.frames[0].first, Annexb({Idr1}));
    EXPECT_EQ(out.frames[0].second, 100u);
    EXPECT_EQ(out.frames[1].first, Annexb({{0x41, 0x01}}));
    EXPECT_EQ(out.frames[1].second, 200u);
}

// A unit is key when it keeps a whole IDR slice, however it came: alone, in a STAP-A or in FU-A fragments;
// an IDR slice whose fragments were not all there does not make it key.
TEST(H264Depacketizer, MarksAUnitKeyByTheSlicesItKeeps)
{
    Bytes stap{24, 0, 4};
    stap.insert(stap.end(), Sps.begin(), Sps.end());
    stap.insert(stap.end(), {0, 3});
    stap.insert(stap.end(), Idr1.begin(), Idr1.end());
    const struct {
        const char* name;
        std::vector<Bytes> packets; // consecutive sequence numbers unless a packet is empty (lost)
        bool key;
    } cases[] = {
        {"IDR slice", {Sps, Pps, Idr1}, true},
        {"non-IDR slice", {{0x41, 0x01}}, false},
        {"STAP-A with an IDR slice", {stap}, true},
        {"whole FU-A IDR slice", {{0x7C, 0x85, 0xAA}, {0x7C, 0x05, 0xBB}, {0x7C, 0x45, 0xCC}}, true},
        {"FU-A IDR slice missing its middle",
         {{0x41, 0x01}, {0x7C, 0x85, 0xAA}, {}, {0x7C, 0x45, 0xCC}},
         false},
        {"FU-A IDR slice cut by a single NAL unit", {{0x7C, 0x85, 0xAA}, {0x41, 0x01}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Collected out;
        H264Depacketizer d(out.Sink());
        std::uint16_t seq = 1;
        for (std::size_t i = 0; i < c.packets.size(); ++i, ++seq) {
            if (!c.packets[i].empty())
                Push(d, c.packets[i], seq, 3000, i + 1 == c.packets.size());
        }
        // The next unit starts clean.
        Push(d, {0x41, 0x02}, seq, 6000, true);
        ASSERT_EQ(out.keys.size(), 2u);
        EXPECT_EQ(out.keys[0], c.key);
        EXPECT_FALSE(out.keys[1]);
    }
}

TEST(OpusDepacketizer, EveryPayloadIsOneFrame)
{
    Collected out;
    OpusDepacketizer d(out.Sink());
    const Bytes frame{0xFC, 1, 2};
    d.Push({frame, true, 960, 7});
    ASSERT_EQ(out.frames.size(), 1u);
    EXPECT_EQ(out.frames[0].first, frame);
    EXPECT_EQ(out.frames[0].second, 960u);
}

TEST(H264Depacketizer, AUnitThatNeverEndsIsDroppedAtTheBoundAndAsksOnceForAKeyFrame)
{
    // A sender that keeps one timestamp and never marks a packet, as single NAL units and as fragments.
    constexpr std::size_t bound = 4096;
    const Bytes slice(200, 0x41);
    const std::vector<std::pair<const char*, std::vector<Bytes>>> shapes = {
        {"single NAL units", {slice}},
        {"FU-A fragments", {{0x5C, 0x81, 0x01}, Bytes(200, 0x01)}},
    };
    for (const auto& [name, shape] : shapes) {
        SCOPED_TRACE(name);
        Collected out;
        int dropped = 0;
        H264Depacketizer d(
            out.Sink(), [&] { ++dropped; }, bound);
        std::uint16_t seq = 0;
        for (int i = 0; i < 200; ++i) {
            Bytes payload = shape[std::min<std::size_t>(i, shape.size() - 1)];
            if (shape.size() > 1 && i > 0)
                payload.insert(payload.begin(), {0x5C, 0x01}); // a middle fragment
            Push(d, payload, ++seq, 3000, false);
        }
        EXPECT_EQ(dropped, 1);
        EXPECT_TRUE(out.frames.empty());
        // The next unit is whole again.
        Push(d, Idr1, ++seq, 6000, true);
        ASSERT_EQ(out.frames.size(), 1u);
        EXPECT_EQ(out.frames[0].first, Annexb({Idr1}));
        EXPECT_EQ(out.frames[0].second, 6000u);
        EXPECT_EQ(dropped, 1);
    }
}

TEST(H264Depacketizer, AUnitJustUnderTheBoundIsDeliveredWithoutMemoryPastIt)
{
    constexpr std::size_t bound = 4096;
    Collected out;
    int dropped = 0;
    H264Depacketizer d(
        out.Sink(), [&] { ++dropped; }, bound);
    const Bytes slice(100, 0x41);
    for (std::uint16_t seq = 1; seq <= 19; ++seq)
        Push(d, slice, seq, 3000, seq == 19);
    EXPECT_EQ(dropped, 0);
    ASSERT_EQ(out.frames.size(), 1u);
    EXPECT_EQ(out.frames[0].first.size(), 19u * 104u);
    EXPECT_LE(out.frames[0].first.capacity(), bound);
}
