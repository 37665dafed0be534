/*
 * Checks the H.264 header readers against hand-built parameter sets and slices and against streams
 * encoded by x264. The first tests cover picture sizes, the removal of emulation bytes and the
 * search for NAL units. The last ones feed units to a FrameContinuity, whose state carries from
 * one Accept call to the next, so the order of the calls matters there.
 */
#include "BitWriter.h"
#include "TestStreams.h"
#include "bitstream/FrameContinuity.h"
#include "bitstream/H264Bitstream.h"
#include "bitstream/H264Parameters.h"

#include <gtest/gtest.h>

namespace Kestova::Testing::Media {

using namespace Tarnivex;
namespace {

using Tarnivex::Media::FrameContinuity;
using Tarnivex::Media::H264Bitstream;
using Tarnivex::Media::H264Parameters;
using Tarnivex::Media::SpsSize;
using Bytes = std::vector<std::uint8_t>;

TEST(SpsSize, ReadsCroppedAndCodedSizes)
{
    struct Case {
        SpsFields fields;
        SpsSize size;
    };
    SpsFields hd;
    // A vertical crop unit is two rows in 4:2:0 video, so 4 units take 8 rows off: 1088 - 8 =
    // 1080.
    hd.cropBottom = 4;
    SpsFields high = hd;
    high.profile = 100;
    SpsFields matrix = high;
    matrix.scalingMatrix = true;
    SpsFields fields;
    // Without frame_mbs_only a map unit is a pair of macroblock rows, so 34 × 2 × 16 = 1088, and a
    // vertical crop unit is 4 rows: 1088 - 2 × 4 = 1080.
    fields.frameMbsOnly = false;
    fields.heightInMapUnits = 34;
    fields.cropBottom = 2;
    SpsFields mono;
    mono.profile = 100;
    // Without chroma the crop unit is one pixel: 2 × 16 - 3 = 29.
    mono.chromaFormat = 0;
    mono.widthInMbs = 2;
    mono.heightInMapUnits = 2;
    mono.cropRight = 3;
    for (const Case& c : {Case{hd, {1920, 1080, 1920, 1088}}, Case{high, {1920, 1080, 1920, 1088}},
                          Case{matrix, {1920, 1080, 1920, 1088}}, Case{fields, {1920, 1080, 1920, 1088}},
                          Case{mono, {29, 32, 32, 32}}}) {
        const Bytes sps = MakeSps(c.fields);
        EXPECT_EQ(H264Parameters::ReadSize(sps), c.size) << c.size.ToString();
    }
    EXPECT_EQ(SpsSize({1920, 1080, 1920, 1088}).ToString(),
              "SpsSize { Width = 1920, Height = 1080, CodedWidth = 1920, CodedHeight = 1088 }");
}

TEST(SpsSize, GivesNoSizeForBrokenOrOutOfRangeSets)
{
    const Bytes sps = MakeSps({});
    EXPECT_EQ(H264Parameters::ReadSize(Bytes(sps.begin(), sps.begin() + 4)), std::nullopt);
    EXPECT_EQ(H264Parameters::ReadSize(Bytes{0x67, 66, 0}), std::nullopt);
    // 32 zero bits where an Exp-Golomb code belongs.
    EXPECT_EQ(H264Parameters::ReadSize(Bytes{0x67, 66, 0, 40, 0, 0, 0, 0, 0x80}), std::nullopt);
    SpsFields wide;
    // 1025 macroblocks make a width of 16400 pixels, which must be refused.
    wide.widthInMbs = 1025;
    EXPECT_EQ(H264Parameters::ReadSize(MakeSps(wide)), std::nullopt);
    SpsFields cropped;
    cropped.widthInMbs = 1;
    // 8 units of two pixels crop away the whole 16-pixel macroblock, which leaves no width.
    cropped.cropLeft = 8;
    EXPECT_EQ(H264Parameters::ReadSize(MakeSps(cropped)), std::nullopt);
    EXPECT_FALSE(H264Parameters::ReadDimensions(Bytes{0x67}).Ok);
}

TEST(SpsSize, RemovesEmulationPrevention)
{
    EXPECT_EQ(H264Parameters::RemoveEmulationPrevention(Bytes{0, 0, 3, 1}), (Bytes{0, 0, 1}));
    // The count of zeros starts again after a removed 3, so the second 3 is data and stays.
    EXPECT_EQ(H264Parameters::RemoveEmulationPrevention(Bytes{0, 0, 3, 3}), (Bytes{0, 0, 3}));
    // A third zero does not stop the removal, and a 3 at the very end goes too.
    EXPECT_EQ(H264Parameters::RemoveEmulationPrevention(Bytes{0, 0, 0, 3, 0, 0, 3}), (Bytes{0, 0, 0, 0, 0}));
    EXPECT_EQ(H264Parameters::RemoveEmulationPrevention(Bytes{0, 3, 0, 3}), (Bytes{0, 3, 0, 3}));
}

TEST(H264Bitstream, FindsNalTypesAndTheLargestSps)
{
    SpsFields small;
    small.widthInMbs = 20;
    small.heightInMapUnits = 15;
    // The larger SPS comes first, so taking the last one would give 320×240 and fail. 0x68 and
    // 0x65 carry types 8 and 5 in their low five bits.
    const Bytes unit = AnnexB({MakeSps({}), MakeSps(small), {0x68, 0xCE}, {0x65, 0x88}});
    EXPECT_TRUE(H264Bitstream::ContainsNal(unit, 5));
    EXPECT_TRUE(H264Bitstream::ContainsNal(unit, 8));
    EXPECT_FALSE(H264Bitstream::ContainsNal(unit, 1));
    std::optional<SpsSize> size;
    EXPECT_TRUE(H264Bitstream::TryReadSps(unit, size));
    EXPECT_EQ(size, (SpsSize{1920, 1088, 1920, 1088}));

    const Bytes broken = AnnexB({MakeSps({}), {0x67, 66}, {0x65, 0x88}});
    // True only says that an SPS is present. The unreadable second one clears the size, although
    // the first is readable and size held a value from the call before.
    EXPECT_TRUE(H264Bitstream::TryReadSps(broken, size));
    EXPECT_EQ(size, std::nullopt);
    EXPECT_FALSE(H264Bitstream::TryReadSps(AnnexB({{0x65, 0x88}}), size));
    // A start code with no byte after it holds no NAL unit, not one of type 0.
    EXPECT_FALSE(H264Bitstream::ContainsNal(Bytes{0, 0, 1}, 0));
    EXPECT_FALSE(H264Bitstream::ContainsNal(Bytes{}, 5));
}

TEST(H264Bitstream, ReadsTheSizeOfRealStreams)
{
    TemporaryFolder folder;
    // Each of these sizes has a side that is not a multiple of 16, such as 1366, coded as 1376, so
    // the reader must apply the cropping.
    for (const auto& [size, profile] : std::vector<std::pair<std::string, std::string>>{
             {"1920x1080", "high"}, {"1366x768", "main"}, {"640x360", "baseline"}}) {
        const std::vector<Bytes> units = EncodeX264(folder, size + ".h264", "testsrc2=r=30:s=" + size, 1, "",
                                                    {"-profile:v", profile, "-pix_fmt", "yuv420p"});
        std::optional<SpsSize> read;
        ASSERT_TRUE(H264Bitstream::TryReadSps(units.front(), read));
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(std::to_string(read->Width) + "x" + std::to_string(read->Height), size);
    }
}

TEST(FrameContinuity, ReportsFrameNumGaps)
{
    const Bytes sps = MakeSps({}); // log2_max_frame_num 4: MaxFrameNum 16
    EXPECT_EQ(FrameContinuity::ReadMaxFrameNum(Bytes(sps.begin() + 1, sps.end())), 16U);
    FrameContinuity continuity;
    auto p = [](std::uint32_t frameNum, int refIdc = 2) {
        return AnnexB({MakeSlice(1, refIdc, frameNum, 4)});
    };
    EXPECT_TRUE(continuity.Accept(AnnexB({sps, {0x68, 0xCE}, MakeSlice(5, 3, 0, 4)})));
    EXPECT_TRUE(continuity.Accept(p(1)));
    EXPECT_TRUE(continuity.Accept(p(2)));
    EXPECT_TRUE(continuity.Accept(p(3)));
    EXPECT_TRUE(continuity.Accept(p(4)));
    // 5 is missing. The gap is reported once: 6 becomes the new base, and 7 is accepted after it.
    EXPECT_FALSE(continuity.Accept(p(6)));
    EXPECT_TRUE(continuity.Accept(p(7)));
    // A non-reference picture follows the last reference one and does not advance it.
    EXPECT_TRUE(continuity.Accept(p(8, 0)));
    EXPECT_TRUE(continuity.Accept(p(8)));
    // A later slice of the same picture does not count.
    EXPECT_TRUE(continuity.Accept(AnnexB({MakeSlice(1, 2, 12, 4, 40)})));
    // An IDR picture resets the expectation.
    EXPECT_TRUE(continuity.Accept(AnnexB({MakeSlice(5, 3, 0, 4)})));
    for (std::uint32_t n = 1; n <= 15; ++n) {
        EXPECT_TRUE(continuity.Accept(p(n))) << n;
    }
    EXPECT_TRUE(continuity.Accept(p(0))); // wraps after 15
}

TEST(FrameContinuity, KnowsNothingUnderAScalingMatrixUntilTheNextSps)
{
    SpsFields matrix;
    matrix.profile = 100;
    matrix.scalingMatrix = true;
    FrameContinuity continuity;
    EXPECT_TRUE(continuity.Accept(AnnexB({MakeSps(matrix), MakeSlice(5, 3, 0, 4)})));
    EXPECT_TRUE(continuity.Accept(AnnexB({MakeSlice(1, 2, 5, 4)})));
    EXPECT_TRUE(continuity.Accept(AnnexB({MakeSps({}), MakeSlice(5, 3, 0, 4)})));
    EXPECT_FALSE(continuity.Accept(AnnexB({MakeSlice(1, 2, 5, 4)})));
}

TEST(FrameContinuity, FollowsARealStreamAndSeesALostReference)
{
    TemporaryFolder folder;
    // An IDR picture would reset the expectation and hide the loss; the interval of 30 alone puts
    // none between units 0 and 6.
    const std::vector<Bytes> units =
        EncodeX264(folder, "gop.h264", "testsrc2=r=30:s=160x96", 12, "keyint=30");
    FrameContinuity continuity;
    for (std::size_t i = 0; i < units.size(); ++i) {
        EXPECT_TRUE(continuity.Accept(units[i])) << i;
    }
    FrameContinuity lossy;
    for (std::size_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(lossy.Accept(units[i]));
    }
    EXPECT_FALSE(lossy.Accept(units[6])); // unit 5 lost
}

} // namespace
} // namespace Kestova::Testing::Media
