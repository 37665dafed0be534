/*
 * Checks the MP4 writer at two levels. Most tests feed it small hand-made access units, collect
 * the output in memory, and compare results, box sizes, field values and sample tables through the
 * separate box reader. The last ones record real encoder output to a temporary file and let
 * ffprobe, ffmpeg and GStreamer count or decode the frames, including files cut short. A sample is
 * written only once its duration is known, so many tests add one more unit or call Finish before
 * they look at fragments.
 */
#include "BitWriter.h"
#include "GstTools.h"
#include "Mp4Boxes.h"
#include "TestStreams.h"
#include "core/Errors.h"
#include "media/recording/FragmentedMp4Writer.h"

#include <gtest/gtest.h>

#include <fstream>

namespace Kestova::Testing::Media {

using namespace Tarnivex;
namespace {

using Tarnivex::Media::FragmentedMp4Writer;
using Tarnivex::Media::MemoryOutputStream;
using Tarnivex::Media::Mp4WriteResult;
using Bytes = std::vector<std::uint8_t>;

// The crop of 4 counts in units of 2 rows, so 1088 coded rows become the 1080 that the
// initialisation test expects.
Bytes HdSps()
{
    SpsFields f;
    f.cropBottom = 4;
    return MakeSps(f);
}
const Bytes kPps{0x68, 0xCE, 0x38, 0x80};
const Bytes kIdr{0x65, 0x88, 0x84, 0x00, 0x21};
const Bytes kP{0x41, 0x9A, 0x02, 0x04};

// Mixes four-byte start codes with a three-byte one before the slice, so splitting has to handle
// both forms. The delimiter in front must not reach the file either.
Bytes KeyUnit()
{
    Bytes unit{0, 0, 0, 1, 0x09, 0xF0};
    for (const Bytes& nal : {HdSps(), kPps}) {
        unit.insert(unit.end(), {0, 0, 0, 1});
        unit.insert(unit.end(), nal.begin(), nal.end());
    }
    unit.insert(unit.end(), {0, 0, 1});
    unit.insert(unit.end(), kIdr.begin(), kIdr.end());
    return unit;
}
Bytes PUnit()
{
    return AnnexB({{0x09, 0x30}, kP});
}
// The expected form of a NAL unit inside an mdat. Only the lowest length byte is filled in, so it
// holds for units of up to 255 bytes.
Bytes LengthPrefixed(const Bytes& nal)
{
    Bytes out{0, 0, 0, static_cast<std::uint8_t>(nal.size())};
    out.insert(out.end(), nal.begin(), nal.end());
    return out;
}

TEST(FragmentedMp4Writer, WritesTheInitialisationSegmentBoxByBox)
{
    MemoryOutputStream out;
    FragmentedMp4Writer writer(out);
    EXPECT_EQ(writer.Write(KeyUnit(), 0), Mp4WriteResult::Written);
    const Bytes& d = out.Data();
    // BytesWritten has to agree with what the stream received, since the recorder decides from
    // such counts when a part is full.
    EXPECT_EQ(writer.BytesWritten(), static_cast<std::int64_t>(d.size()));
    const Box file = ReadFile(d);
    ASSERT_EQ(file.children.size(), 2U); // the sample waits for its duration
    const Bytes sps = HdSps();
    struct Expected {
        const char* path;
        std::size_t size;
    };
    // Box sizes follow from their fields. The avcC has 19 bytes besides the sets: 8 of header, 6
    // fixed, 2 for the SPS length, 1 for the PPS count and 2 for the PPS length. The stsd adds 16
    // bytes of its own and 86 for avc1, which is the 8-byte header plus 78 bytes of fixed fields.
    // The sample tables in stbl have no entries, because in a fragmented file the samples are
    // listed in the moof boxes.
    for (const Expected& e :
         {Expected{"ftyp", 32}, Expected{"moov/mvhd", 108}, Expected{"moov/trak/tkhd", 92},
          Expected{"moov/trak/mdia/mdhd", 32}, Expected{"moov/trak/mdia/hdlr", 40},
          Expected{"moov/trak/mdia/minf/vmhd", 20}, Expected{"moov/trak/mdia/minf/dinf", 36},
          Expected{"moov/trak/mdia/minf/dinf/dref", 28},
          Expected{"moov/trak/mdia/minf/stbl/stsd", 16 + 86 + 19 + sps.size() + kPps.size()},
          Expected{"moov/trak/mdia/minf/stbl/stsd/avc1/avcC", 19 + sps.size() + kPps.size()},
          Expected{"moov/trak/mdia/minf/stbl/stts", 16}, Expected{"moov/trak/mdia/minf/stbl/stsc", 16},
          Expected{"moov/trak/mdia/minf/stbl/stco", 16}, Expected{"moov/trak/mdia/minf/stbl/stsz", 20},
          Expected{"moov/mvex", 40}, Expected{"moov/mvex/trex", 32}}) {
        const Box* box = file.Find(e.path);
        // A missing box has to end the test here, because the next line reads through the pointer.
        ASSERT_NE(box, nullptr) << e.path;
        EXPECT_EQ(box->size, e.size) << e.path;
    }
    EXPECT_EQ(Be32(d, 8), 0x69736F6DU); // "isom"
    EXPECT_EQ(Be32(d, 12), 512U);
    const Box* tkhd = file.Find("moov/trak/tkhd");
    EXPECT_EQ(Be32(d, tkhd->offset + 8), 3U);
    // Track width and height are 16.16 fixed-point numbers, hence the shift. In avc1 below, the
    // same sizes are plain 16-bit integers.
    EXPECT_EQ(Be32(d, tkhd->offset + 84), 1920U << 16);
    EXPECT_EQ(Be32(d, tkhd->offset + 88), 1080U << 16);
    const Box* mdhd = file.Find("moov/trak/mdia/mdhd");
    EXPECT_EQ(Be32(d, mdhd->offset + 20), 90000U);
    EXPECT_EQ(Be16(d, mdhd->offset + 28), 0x55C4);
    const Box* hdlr = file.Find("moov/trak/mdia/hdlr");
    // The length of 8 is given on both sides so that the terminating zero is compared too; a plain
    // C string would stop before it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d[hdlr->offset + 32]), 8),
              std::string("Kestova\0", 8));
    const Box* avc1 = file.Find("moov/trak/mdia/minf/stbl/stsd/avc1");
    EXPECT_EQ(Be16(d, avc1->offset + 32), 1920);
    EXPECT_EQ(Be16(d, avc1->offset + 34), 1080);
    const Box* avcC = file.Find("moov/trak/mdia/minf/stbl/stsd/avc1/avcC");
    const std::size_t c = avcC->offset + 8;
    // Profile, compatibility and level are copied from the bytes after the SPS header. The low two
    // bits of 0xFF are 3, meaning NAL lengths of 3 + 1 = 4 bytes, which must match the prefixes in
    // the mdat. The low five bits of 0xE1 say that one SPS follows.
    EXPECT_EQ(Bytes(d.begin() + static_cast<long>(c), d.begin() + static_cast<long>(c + 6)),
              (Bytes{1, sps[1], sps[2], sps[3], 0xFF, 0xE1}));
    EXPECT_EQ(Be16(d, c + 6), sps.size());
    EXPECT_EQ(Bytes(d.begin() + static_cast<long>(c + 8), d.begin() + static_cast<long>(c + 8 + sps.size())),
              sps);
    EXPECT_EQ(d[c + 8 + sps.size()], 1);
    ASSERT_TRUE(writer.Parameters().has_value());
    EXPECT_EQ(writer.Parameters()->Width, 1920);
    EXPECT_EQ(writer.Parameters()->Pps, kPps);
}

// Goes through the ways a first unit can fail to start a file: no key frame, a key frame without
// parameter sets, one whose SPS breaks off after the level byte, and a unit with only a delimiter.
// Finish must then leave the output empty, without even an ftyp.
TEST(FragmentedMp4Writer, WaitsForAKeyFrameWithReadableParameterSets)
{
    MemoryOutputStream out;
    FragmentedMp4Writer writer(out);
    EXPECT_EQ(writer.Write(PUnit(), 0), Mp4WriteResult::WaitingForKeyFrame);
    EXPECT_EQ(writer.Write(AnnexB({kIdr}), 0), Mp4WriteResult::WaitingForKeyFrame);
    EXPECT_EQ(writer.Write(AnnexB({{0x67, 66, 0, 40}, kPps, kIdr}), 0), Mp4WriteResult::WaitingForKeyFrame);
    EXPECT_EQ(writer.Write(AnnexB({{0x09, 0x10}}), 0), Mp4WriteResult::WaitingForKeyFrame);
    EXPECT_TRUE(out.Data().empty());
    writer.Finish();
    EXPECT_EQ(writer.BytesWritten(), 0);
}

struct Fragment {
    std::uint32_t sequence = 0;
    std::uint64_t baseDecodeTime = 0;
    std::vector<std::array<std::uint32_t, 3>> samples; // duration, size, flags
    Bytes mdat;
};

// Collects each moof with the mdat behind it and checks on the way the layout that all fragments
// share, so tests that call it also verify these fields. An incomplete last box is already dropped
// by the box reader.
std::vector<Fragment> Fragments(const Bytes& d)
{
    std::vector<Fragment> fragments;
    const Box file = ReadFile(d);
    for (std::size_t i = 0; i < file.children.size(); ++i) {
        const Box& moof = file.children[i];
        if (moof.type != "moof") {
            continue;
        }
        Fragment f;
        f.sequence = Be32(d, moof.Find("mfhd")->offset + 12);
        const Box* tfhd = moof.Find("traf/tfhd");
        // This flag makes data offsets count from the start of the moof, so a fragment does not
        // depend on its position in the file.
        EXPECT_EQ(Be32(d, tfhd->offset + 8), 0x00020000U);
        const Box* tfdt = moof.Find("traf/tfdt");
        EXPECT_EQ(Be32(d, tfdt->offset + 8), 0x01000000U);
        f.baseDecodeTime = Be64(d, tfdt->offset + 12);
        const Box* trun = moof.Find("traf/trun");
        EXPECT_EQ(Be32(d, trun->offset + 8), 0x00000701U);
        const std::uint32_t n = Be32(d, trun->offset + 12);
        // The 88 bytes are the moof header 8, mfhd 16, traf header 8, tfhd 16, tfdt 20 and the
        // fixed part of trun 20. Each sample adds three 32-bit values, so 3 samples give 88 + 36 =
        // 124.
        EXPECT_EQ(moof.size, 88 + 12 * n);
        // Sample data starts right after the moof and the 8-byte header of the mdat that follows
        // it.
        EXPECT_EQ(Be32(d, trun->offset + 16), moof.size + 8);
        for (std::uint32_t s = 0; s < n; ++s) {
            const std::size_t at = trun->offset + 20 + 12 * s;
            f.samples.push_back({Be32(d, at), Be32(d, at + 4), Be32(d, at + 8)});
        }
        // The at call throws when no box follows the moof, which fails the test instead of reading
        // past the end.
        const Box& mdat = file.children.at(i + 1);
        EXPECT_EQ(mdat.type, "mdat");
        f.mdat.assign(d.begin() + static_cast<long>(mdat.offset + 8),
                      d.begin() + static_cast<long>(mdat.offset + mdat.size));
        fragments.push_back(f);
    }
    return fragments;
}

TEST(FragmentedMp4Writer, CutsBeforeEveryKeyFrameWithTheDurationsOfTheTimestamps)
{
    MemoryOutputStream out;
    FragmentedMp4Writer writer(out);
    EXPECT_EQ(writer.Write(KeyUnit(), 0), Mp4WriteResult::Written);
    EXPECT_EQ(writer.Write(PUnit(), 3000), Mp4WriteResult::Written);
    EXPECT_EQ(writer.Write(PUnit(), 6000), Mp4WriteResult::Written);
    // The key unit does two things: its timestamp gives the third sample the duration 9000 - 6000
    // = 3000, and it cuts the fragment. It then waits itself, so only one fragment is in the
    // output.
    EXPECT_EQ(writer.Write(KeyUnit(), 9000), Mp4WriteResult::Written);
    std::vector<Fragment> fragments = Fragments(out.Data());
    ASSERT_EQ(fragments.size(), 1U);
    EXPECT_EQ(fragments[0].sequence, 1U);
    EXPECT_EQ(fragments[0].baseDecodeTime, 0U);
    ASSERT_EQ(fragments[0].samples.size(), 3U);
    const std::uint32_t idrSize = static_cast<std::uint32_t>(kIdr.size() + 4),
                        pSize = static_cast<std::uint32_t>(kP.size() + 4);
    EXPECT_EQ(fragments[0].samples[0], (std::array<std::uint32_t, 3>{3000, idrSize, 0x02000000}));
    EXPECT_EQ(fragments[0].samples[1], (std::array<std::uint32_t, 3>{3000, pSize, 0x01010000}));
    EXPECT_EQ(fragments[0].samples[2], (std::array<std::uint32_t, 3>{3000, pSize, 0x01010000}));
    // No delimiter and no parameter sets in the samples, only length-prefixed slices.
    Bytes mdat = LengthPrefixed(kIdr);
    for (int i = 0; i < 2; ++i) {
        const Bytes p = LengthPrefixed(kP);
        mdat.insert(mdat.end(), p.begin(), p.end());
    }
    EXPECT_EQ(fragments[0].mdat, mdat);
    // Three samples of 3000 ticks are 9000 / 90000 = 0.1 s. The waiting key frame has no duration
    // yet and does not count.
    EXPECT_NEAR(writer.Duration().count(), 0.1, 1e-9);

    writer.Finish();
    fragments = Fragments(out.Data());
    ASSERT_EQ(fragments.size(), 2U);
    EXPECT_EQ(fragments[1].sequence, 2U);
    // Decode time continues from the sum of the durations already written, here 3 * 3000.
    EXPECT_EQ(fragments[1].baseDecodeTime, 9000U);
    EXPECT_EQ(fragments[1].samples.at(0)[0], 3000U); // the last sample's duration without successor
    EXPECT_EQ(writer.BytesWritten(), static_cast<std::int64_t>(out.Data().size()));
}

TEST(FragmentedMp4Writer, CutsAfterTwoSecondsWithoutKeyFrames)
{
    MemoryOutputStream out;
    FragmentedMp4Writer writer(out);
    // The stream starts at 1000 and not at 0, so the result has to come from timestamp
    // differences.
    writer.Write(KeyUnit(), 1000);
    for (std::uint32_t i = 1; i < 60; ++i) {
        writer.Write(PUnit(), 1000 + i * 3000);
    }
    // With 60 units in, 59 durations are known: 59 * 3000 = 177000 ticks, still below the fragment
    // length of 180000. Duration counts these although nothing has been written from them.
    EXPECT_TRUE(Fragments(out.Data()).empty());
    EXPECT_NEAR(writer.Duration().count(), 59 * 3000 / 90000.0, 1e-9);
    // This unit completes the 60th duration and brings the sum to exactly 180000, so reaching the
    // limit is enough to cut. The unit itself stays behind for the next fragment.
    writer.Write(PUnit(), 1000 + 60 * 3000);
    const std::vector<Fragment> fragments = Fragments(out.Data());
    ASSERT_EQ(fragments.size(), 1U);
    EXPECT_EQ(fragments[0].samples.size(), 60U);
    EXPECT_NEAR(writer.Duration().count(), 2.0, 1e-9);
}

TEST(FragmentedMp4Writer, BoundsDurationsOfRepeatedAndBackwardTimestamps)
{
    MemoryOutputStream out;
    FragmentedMp4Writer writer(out);
    writer.Write(KeyUnit(), 4294967000U);
    // The 32-bit counter wraps at 4294967296: 296 ticks up to the wrap and 504 after it make 800.
    writer.Write(PUnit(), 504); // wraps: 800 ticks later
    writer.Write(PUnit(), 504); // repeats
    // In unsigned arithmetic a step from 504 back to 100 is a jump of almost 2^32 ticks, which the
    // writer has to limit to LongestSampleDuration, 5400000 ticks or 60 s.
    writer.Write(PUnit(), 100); // backwards
    writer.Finish();
    const std::vector<Fragment> fragments = Fragments(out.Data());
    ASSERT_EQ(fragments.size(), 2U); // the 60 s sample crossed the 2 s mark
    std::vector<std::uint32_t> durations;
    for (const Fragment& f : fragments) {
        for (const auto& s : f.samples) {
            durations.push_back(s[0]);
        }
    }
    // In order: the wrapped step, the one tick for the repeated timestamp, the limited backward
    // step, and the default that Finish gives the last sample.
    EXPECT_EQ(durations, (std::vector<std::uint32_t>{800, 1, 5400000, 3000}));
}

// Timestamps that stall count one tick a sample: the writer still cuts by sample count and by bytes, so
// what it holds stays within its bounds.
TEST(FragmentedMp4Writer, CutsByCountAndBytesWhenTimestampsStall)
{
    struct Case {
        const char* what;
        std::size_t sliceBytes;
        std::size_t units;
        std::size_t firstFragment;
    };
    const std::size_t mib = 1024 * 1024;
    const std::size_t prefixed = mib + 4; // one length-prefixed slice of 1 MiB; the key frame is tiny
    // The large case rounds up: 8388608 bytes divided by 1048580 per slice needs 8 slices, and the
    // tiny key frame in front makes 9 samples. With 12 units, 3 are left waiting. The small case
    // stays far below the byte limit, so there the count of 1024 decides and 10 samples wait.
    for (const Case& c : {Case{"small units", kP.size(), FragmentedMp4Writer::MaxFragmentSamples + 10,
                               FragmentedMp4Writer::MaxFragmentSamples},
                          Case{"large units", mib, 12,
                               1 + (FragmentedMp4Writer::MaxFragmentBytes + prefixed - 1) / prefixed}}) {
        // The filler has no zero bytes, so no start code can appear inside and the slice stays one
        // NAL unit. The copied head keeps it a non-key slice.
        Bytes slice(c.sliceBytes, 0xAA);
        std::copy(kP.begin(), kP.end(), slice.begin());
        const Bytes unit = AnnexB({slice});
        MemoryOutputStream out;
        FragmentedMp4Writer writer(out);
        ASSERT_EQ(writer.Write(KeyUnit(), 7000), Mp4WriteResult::Written);
        for (std::size_t i = 1; i < c.units; ++i) {
            ASSERT_EQ(writer.Write(unit, 7000), Mp4WriteResult::Written) << c.what;
        }
        const std::vector<Fragment> fragments = Fragments(out.Data());
        ASSERT_FALSE(fragments.empty()) << c.what;
        EXPECT_EQ(fragments[0].samples.size(), c.firstFragment) << c.what;
        // The last sample of a fragment gets its duration from the unit after it, before the cut,
        // so it too shows the single tick of a stalled timestamp.
        EXPECT_EQ(fragments[0].samples.back()[0], 1U) << c.what;
        std::size_t written = 0;
        for (const Fragment& f : fragments) {
            written += f.samples.size();
            EXPECT_LE(f.samples.size(), FragmentedMp4Writer::MaxFragmentSamples) << c.what;
        }
        EXPECT_LE(c.units - written, c.firstFragment) << c.what; // at most one fragment's worth waits
    }
}

// avcC keeps each set's length in 16 bits and the PPS count in 8: larger sets are refused, nothing is
// written, and a stream within the bounds still records.
TEST(FragmentedMp4Writer, RefusesParameterSetsTheAvcCRecordCannotHold)
{
    const auto padded = [](Bytes nal, std::size_t size) {
        nal.resize(size, 0xAA);
        return nal;
    };
    // Each set gets its own id, so none replaces another and all of them have to go into the avcC.
    // Ids 0 to 255 are what H.264 allows, so 256 sets are possible in a stream but one too many
    // for the 8-bit count.
    const auto manyPps = [](std::uint32_t count) {
        std::vector<Bytes> sets;
        for (std::uint32_t id = 0; id < count; ++id) {
            sets.push_back(BitWriter().Ue(id).Ue(0).Bits(0, 8).Nal(0x68));
        }
        return sets;
    };
    const auto keyUnit = [](const Bytes& sps, const std::vector<Bytes>& pps) {
        Bytes unit;
        const auto add = [&unit](const Bytes& nal) {
            unit.insert(unit.end(), {0, 0, 0, 1});
            unit.insert(unit.end(), nal.begin(), nal.end());
        };
        add(sps);
        std::for_each(pps.begin(), pps.end(), add);
        add(kIdr);
        return unit;
    };
    struct Case {
        const char* what;
        Bytes unit;
        bool refused;
    };
    // The cases sit on both sides of each limit: 65,536 bytes and 256 sets are refused, 65,535
    // bytes and 255 sets are recorded.
    for (const Case& c :
         {Case{"SPS of 65,536 bytes", keyUnit(padded(HdSps(), 65536), {kPps}), true},
          Case{"PPS of 65,536 bytes", keyUnit(HdSps(), {padded(kPps, 65536)}), true},
          Case{"256 PPS", keyUnit(HdSps(), manyPps(256)), true},
          Case{"sets of 65,535 bytes", keyUnit(padded(HdSps(), 65535), {padded(kPps, 65535)}), false},
          Case{"255 PPS", keyUnit(HdSps(), manyPps(255)), false}}) {
        MemoryOutputStream out;
        FragmentedMp4Writer writer(out);
        if (c.refused) {
            EXPECT_THROW(writer.Write(c.unit, 0), Tarnivex::Core::InvalidDataError) << c.what;
            EXPECT_TRUE(out.Data().empty()) << c.what;
            // A refused unit must leave no state behind either, or the writer would take
            // parameters for known that are in no file.
            EXPECT_FALSE(writer.Parameters().has_value()) << c.what;
            continue;
        }
        ASSERT_EQ(writer.Write(c.unit, 0), Mp4WriteResult::Written) << c.what;
        writer.Finish();
        const Box file = ReadFile(out.Data());
        const Box* avcC = file.Find("moov/trak/mdia/minf/stbl/stsd/avc1/avcC");
        ASSERT_NE(avcC, nullptr) << c.what;
        const Bytes& d = out.Data();
        // Walks the record by its own lengths: 8 bytes of header and 6 fixed bytes lead to the SPS
        // length at 14, the SPS starts at 16, and the PPS count comes right after it. From 17 plus
        // the SPS size on, each PPS is a 2-byte length and its data.
        const std::size_t sps = Be16(d, avcC->offset + 14);
        EXPECT_EQ(sps, writer.Parameters()->Sps.size()) << c.what;
        const std::size_t count = d[avcC->offset + 16 + sps];
        EXPECT_EQ(count, 1 + writer.Parameters()->MorePps.size()) << c.what;
        std::size_t at = avcC->offset + 17 + sps;
        for (std::size_t i = 0; i < count; ++i) {
            at += 2 + Be16(d, at);
        }
        EXPECT_EQ(at, avcC->offset + avcC->size) << c.what; // the lengths add up to the box
    }
}

// One avcC describes the whole file, so a set that is not in it ends the file, even when it
// arrives without a slice. Repeating a known set is normal in a stream and must not end it. The
// second PPS id case adds a set instead of changing one, which counts as new too.
TEST(FragmentedMp4Writer, EndsTheFileOnAnyNewParameterSet)
{
    SpsFields other;
    other.widthInMbs = 80;
    other.heightInMapUnits = 45;
    const Bytes newPps{0x68, 0xCE, 0x3C, 0x80};
    struct Case {
        const char* what;
        Bytes unit;
        Mp4WriteResult result;
    };
    for (const Case& c :
         {Case{"same sets again", KeyUnit(), Mp4WriteResult::Written},
          Case{"new SPS and PPS", AnnexB({MakeSps(other), newPps, kIdr}), Mp4WriteResult::ParametersChanged},
          Case{"new SPS alone", AnnexB({MakeSps(other), kIdr}), Mp4WriteResult::ParametersChanged},
          Case{"new PPS alone", AnnexB({newPps, kP}), Mp4WriteResult::ParametersChanged},
          Case{"new PPS without a slice", AnnexB({newPps}), Mp4WriteResult::ParametersChanged},
          Case{"second PPS id", AnnexB({{0x68, 0x6E, 0x38, 0x80}, kP}), Mp4WriteResult::ParametersChanged},
          Case{"known PPS without a slice", AnnexB({kPps}), Mp4WriteResult::Written}}) {
        MemoryOutputStream out;
        FragmentedMp4Writer writer(out);
        ASSERT_EQ(writer.Write(KeyUnit(), 0), Mp4WriteResult::Written);
        ASSERT_EQ(writer.Write(PUnit(), 3000), Mp4WriteResult::Written);
        EXPECT_EQ(writer.Write(c.unit, 6000), c.result) << c.what;
        // The test does not call Finish: the writer has to do it before returning
        // ParametersChanged. Both earlier samples then form one fragment, the second with the
        // default duration.
        if (c.result == Mp4WriteResult::ParametersChanged) {
            // Finished: both samples written, the unit of the new stream is not.
            const std::vector<Fragment> fragments = Fragments(out.Data());
            ASSERT_EQ(fragments.size(), 1U) << c.what;
            EXPECT_EQ(fragments[0].samples.size(), 2U) << c.what;
        }
    }
}

TEST(FragmentedMp4Writer, KeepsEveryPictureParameterSetOfTheFirstKeyFrame)
{
    const Bytes second{0x68, 0x6E, 0x38, 0x80}; // pic_parameter_set_id 1
    MemoryOutputStream out;
    FragmentedMp4Writer writer(out);
    ASSERT_EQ(writer.Write(AnnexB({HdSps(), kPps, second, kIdr}), 0), Mp4WriteResult::Written);
    // Repeating the second set shows that the comparison covers all stored sets and not just the
    // first.
    EXPECT_EQ(writer.Write(AnnexB({second, kP}), 3000), Mp4WriteResult::Written);
    const Box file = ReadFile(out.Data());
    const Box* avcC = file.Find("moov/trak/mdia/minf/stbl/stsd/avc1/avcC");
    ASSERT_NE(avcC, nullptr);
    const std::size_t sps = HdSps().size();
    // The second PPS adds its own 2-byte length and its data to the size for one PPS; the count
    // byte is shared.
    EXPECT_EQ(avcC->size, 19 + sps + kPps.size() + 2 + second.size());
    EXPECT_EQ(out.Data()[avcC->offset + 16 + sps], 2); // two picture parameter sets
}

// Decodes the file to count frames, instead of taking the number from the sample tables. A failed
// run gives -1, which cannot equal a real count.
int CountFrames(const std::string& path)
{
    const ProgramResult probe =
        RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                    "stream=nb_read_frames", "-of", "csv=p=0", path});
    return probe.exitCode == 0 && !probe.output.empty() ? std::atoi(probe.output.c_str()) : -1;
}

// As a stream: ffmpeg indexes every fragment of a seekable file before it plays, and refuses the whole
// file when a later fragment's boxes are cut; read as a stream it plays what came.
int CountStreamedFrames(const std::string& path)
{
    // The path is passed as $0, so the shell does not parse it as part of the script. The exit
    // code is left out of the result on purpose: a reader may report an error for the cut end and
    // still have counted the frames before it.
    const ProgramResult probe =
        RunProgram({"sh", "-c",
                    "cat \"$0\" | ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                    "stream=nb_read_frames -of csv=p=0 -i pipe:0",
                    path});
    return !probe.output.empty() ? std::atoi(probe.output.c_str()) : -1;
}

// Writes only the first length bytes, which is how the cut files are made. The stream closes on
// return, so the data is out before another program opens the file.
void WriteFile(const std::string& path, const Bytes& bytes, std::size_t length)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(length));
}

// Checks a recording with three independent readers: ffprobe, ffmpeg's decoder and GStreamer's qtdemux.
void CheckPlays(const TemporaryFolder& folder, const std::vector<Bytes>& units, int width, int height)
{
    MemoryOutputStream out;
    FragmentedMp4Writer writer(out);
    for (std::size_t i = 0; i < units.size(); ++i) {
        // 3000 ticks per unit are 1/30 s, so the sources have to run at 30 frames a second for the
        // duration check below to fit.
        ASSERT_EQ(writer.Write(units[i], static_cast<std::uint32_t>(i * 3000)), Mp4WriteResult::Written) << i;
    }
    writer.Finish();
    const std::string path = folder.File("recording.mp4");
    WriteFile(path, out.Data(), out.Data().size());

    const ProgramResult probe =
        RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                    "stream=codec_name,width,height", "-of", "csv=p=0", path});
    EXPECT_EQ(probe.output, "h264," + std::to_string(width) + "," + std::to_string(height) + "\n");
    EXPECT_EQ(CountFrames(path), static_cast<int>(units.size()));
    // Error messages are redirected into the output, so the test also fails on a complaint that
    // does not change the exit code.
    const ProgramResult decode =
        RunProgram({"sh", "-c", "ffmpeg -v error -xerror -i \"$0\" -f null - 2>&1", path});
    EXPECT_EQ(decode.exitCode, 0) << decode.output;
    EXPECT_EQ(decode.output, "");
    const ProgramResult duration =
        RunProgram({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
    // The last sample also gets 3000 ticks from Finish, so n units last n / 30 seconds; 150 units
    // give 5 s.
    EXPECT_NEAR(std::atof(duration.output.c_str()), static_cast<double>(units.size()) / 30, 0.05);

    const GstRun played =
        RunPipeline("filesrc location=" + path + " ! qtdemux ! h264parse ! fakesink name=sink");
    EXPECT_TRUE(played.completed) << played.error;
    EXPECT_EQ(played.buffers, static_cast<int>(units.size()));
    // The decoder is an optional plugin. Without it, the count after h264parse still checks the
    // demuxing.
    if (HasGstElement("openh264dec")) {
        const GstRun decoded = RunPipeline("filesrc location=" + path +
                                           " ! qtdemux ! h264parse ! openh264dec ! fakesink name=sink");
        EXPECT_TRUE(decoded.completed) << decoded.error;
        EXPECT_EQ(decoded.buffers, static_cast<int>(units.size()));
    }
}

TEST(FragmentedMp4Writer, X264RecordingPlaysInIndependentReaders)
{
    TemporaryFolder folder;
    CheckPlays(folder, EncodeX264(folder, "x264.h264", "testsrc2=r=30:s=320x240", 150, "keyint=60"), 320,
               240);
}

TEST(FragmentedMp4Writer, OpenH264RecordingPlaysInIndependentReaders)
{
    if (!HasGstElement("openh264enc")) {
        GTEST_SKIP() << "GStreamer's OpenH264 encoder is not installed";
    }
    TemporaryFolder folder;
    const std::vector<Bytes> units = EncodeOpenH264(folder.Path() / "openh264", 352, 288, 90);
    // An encoder that dropped frames would make the counts and the duration below meaningless, so
    // the number of units is checked first.
    ASSERT_EQ(units.size(), 90U);
    CheckPlays(folder, units, 352, 288);
}

TEST(FragmentedMp4Writer, AFileCutAfterAFragmentStillPlaysThatFragment)
{
    TemporaryFolder folder;
    const std::vector<Bytes> units =
        EncodeX264(folder, "cut.h264", "testsrc2=r=30:s=160x96", 90, "keyint=30");
    MemoryOutputStream out;
    FragmentedMp4Writer writer(out);
    std::vector<std::pair<std::size_t, int>> fragmentEnds; // bytes, frames in complete fragments
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::size_t before = out.Data().size();
        writer.Write(units[i], static_cast<std::uint32_t>(i * 3000));
        // Output grows only when a fragment is cut, apart from the first unit, which writes ftyp
        // and moov and is left out here. Unit i causes the cut but is not in it, so i is the
        // number of frames in complete fragments.
        if (out.Data().size() != before && i > 0) {
            fragmentEnds.emplace_back(out.Data().size(), static_cast<int>(i));
        }
    }
    writer.Finish();
    // With a key frame every 30 frames, units 30 and 60 cut. The third fragment comes from Finish,
    // after the loop, and is not recorded here.
    ASSERT_EQ(fragmentEnds.size(), 2U);
    const Bytes& d = out.Data();
    const std::size_t first = fragmentEnds[0].first;
    const std::size_t second = fragmentEnds[1].first;
    const std::string path = folder.File("cut.mp4");
    // The cuts fall on a fragment end, inside the next box header, inside the moof (88 + 12 * 30 =
    // 448 bytes, so first + 100 is within it), halfway, and one byte short of the second end. The
    // last one takes a single byte from the final mdat.
    for (const std::size_t cut : {first, first + 1, first + 8, first + 100, (first + second) / 2, second - 1,
                                  second, second + 50, d.size() - 1}) {
        WriteFile(path, d, cut);
        const int expected = cut >= second ? 60 : 30;
        // A reader may also play frames from the incomplete fragment, so the complete ones are a
        // lower bound.
        EXPECT_GE(CountStreamedFrames(path), expected) << "cut at " << cut;
        const GstRun played =
            RunPipeline("filesrc location=" + path + " ! qtdemux ! h264parse ! fakesink name=sink");
        // Only the number of buffers is checked, not whether the pipeline completed, because a cut
        // file may end in an error.
        EXPECT_GE(played.buffers, expected) << "cut at " << cut << " " << played.error;
    }
}

} // namespace
} // namespace Kestova::Testing::Media
