// Decoding real x264 streams: profiles, sizes, sample values, colour range, unsupported formats, damage.
#include "DecodedPicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

namespace Kestova::Testing::Decoder {
namespace {

// Finds the first sequence parameter set (NAL type 7) and returns its profile_idc, the byte right
// after the NAL header. Without one it returns -1, which matches no case; `at` throws if the
// stream ends too early.
int ProfileIdc(const Bytes& stream)
{
    for (const NalUnit& nal : SplitNalUnits(stream)) {
        if (nal.type == 7) {
            return stream.at(nal.payload + 1);
        }
    }
    return -1;
}

// "odd-34x18.h264" → "odd_34x18": test names may hold only letters, digits and underscores.
std::string CaseName(const char* file)
{
    // The name must contain a dot: strchr gives null without one, which is no end for the range.
    std::string name(file, std::strchr(file, '.'));
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

template <typename Info> std::string FileCaseName(const Info& info)
{
    return CaseName(info.param);
}

template <typename Info> std::string StreamCaseName(const Info& info)
{
    return CaseName(info.param.file);
}

// Checking the lowest and highest sample bounds the whole plane: 123 with tolerance 2 admits 121
// to 125. The plane must not be empty, as there would be no sample to dereference. A failed ASSERT
// leaves only this function, and the calling test goes on.
void ExpectFlat(const Bytes& plane, int expected, int tolerance, const char* name)
{
    ASSERT_FALSE(plane.empty()) << name;
    const auto [low, high] = std::minmax_element(plane.begin(), plane.end());
    EXPECT_GE(*low, expected - tolerance) << name;
    EXPECT_LE(*high, expected + tolerance) << name;
}

// One stream with what it must decode to. The profile numbers are H.264's own: 66 Baseline, 77
// Main, 100 High.
struct StreamCase {
    const char* file;
    int profileIdc;
    int width;
    int height;
    std::size_t pictures;
};

// GoogleTest finds this overload by argument lookup and shows the file name in failures instead of
// the struct's raw bytes.
void PrintTo(const StreamCase& c, std::ostream* out)
{
    *out << c.file;
}

class ProfileStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ProfileStreams, EveryPictureComesOutWhole)
{
    const StreamCase& c = GetParam();
    const Bytes stream = ReadFile(DataPath(c.file));
    // Checked before decoding, so that a wrong fixture is not taken for a decoder fault.
    ASSERT_EQ(ProfileIdc(stream), c.profileIdc) << "the fixture is not the profile it claims";
    DecoderHandle decoder(tarnivex_h264_create());
    ASSERT_NE(decoder, nullptr);

    const DecodeRun run = DecodeAccessUnits(decoder.get(), SplitAccessUnits(stream));

    EXPECT_TRUE(std::all_of(run.sendResults.begin(), run.sendResults.end(), [](int r) { return r == 0; }));
    EXPECT_TRUE(run.receiveErrors.empty());
    // Low delay: each unit's picture leaves right after its own send.
    EXPECT_EQ(run.picturesPerSend, std::vector<int>(c.pictures, 1));
    ASSERT_EQ(run.pictures.size(), c.pictures);
    for (const DecodedPicture& picture : run.pictures) {
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        EXPECT_EQ(picture.corrupt, 0);
        EXPECT_EQ(picture.fullRange, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Decoder, ProfileStreams,
                         ::testing::Values(StreamCase{"baseline-64x48.h264", 66, 64, 48, 6},
                                           StreamCase{"main-64x48.h264", 77, 64, 48, 6},
                                           StreamCase{"high-64x48.h264", 100, 64, 48, 6},
                                           StreamCase{"odd-34x18.h264", 100, 34, 18, 2}),
                         StreamCaseName<::testing::TestParamInfo<StreamCase>>);

TEST(Decoder, OddSizedPlanesMatchFfmpegsOwnDecode)
{
    // 34x18 is cropped from whole macroblocks and has odd chroma planes (17x9): wrong strides, wrong
    // plane pointers or rounding the chroma size down all show up as differing samples.
    const Bytes reference = ReadFile(DataPath("odd-34x18.yuv"));
    DecoderHandle decoder(tarnivex_h264_create());
    const DecodeRun run = DecodeFile(decoder.get(), "odd-34x18.h264");
    ASSERT_EQ(run.pictures.size(), 2u);

    Bytes decoded;
    // Joined as Y, U, V picture by picture, the layout of the reference. One picture is 34×18 + 2
    // × 17×9 = 918 bytes, so both sides hold 1836, without stride padding.
    for (const DecodedPicture& picture : run.pictures) {
        EXPECT_EQ(picture.u.size(), 17u * 9u);
        for (const Bytes* plane : {&picture.y, &picture.u, &picture.v}) {
            decoded.insert(decoded.end(), plane->begin(), plane->end());
        }
    }
    EXPECT_EQ(decoded, reference);
}

TEST(Decoder, HandlesOnSeveralThreadsDecodeAlike)
{
    const Bytes reference = ReadFile(DataPath("odd-34x18.yuv"));
    // Sized before the threads start, so each one writes its own element and no element moves.
    std::vector<DecodeRun> runs(4);
    std::vector<std::thread> threads;
    for (DecodeRun& run : runs) {
        threads.emplace_back([&run] {
            // Created inside the thread, because a handle may be used by only one thread at a
            // time.
            DecoderHandle decoder(tarnivex_h264_create());
            run = DecodeFile(decoder.get(), "odd-34x18.h264");
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const DecodeRun& run : runs) {
        ASSERT_EQ(run.pictures.size(), 2u);
        // Compares the first luma plane with the first 612 bytes (34×18) of the reference.
        EXPECT_TRUE(std::equal(run.pictures[0].y.begin(), run.pictures[0].y.end(), reference.begin()));
    }
}

TEST(Decoder, FlatColourHasItsLimitedRangeSamples)
{
    // The source colour 0x3C8CD2 is Y 123, Cb 171, Cr 88 in BT.601 limited range.
    DecoderHandle decoder(tarnivex_h264_create());
    const DecodeRun run = DecodeFile(decoder.get(), "solid-48x32.h264");
    ASSERT_EQ(run.pictures.size(), 2u);
    for (const DecodedPicture& picture : run.pictures) {
        ExpectFlat(picture.y, 123, 2, "Y");
        ExpectFlat(picture.u, 171, 2, "Cb");
        ExpectFlat(picture.v, 88, 2, "Cr");
    }
}

class FullRangeStreams : public ::testing::TestWithParam<const char*> {};

// Receive can report full range in two ways, by the YUVJ420P pixel format or by the colour range
// on a YUV420P picture; callers see the same 1 for both.
TEST_P(FullRangeStreams, AreMarkedFullRange)
{
    DecoderHandle decoder(tarnivex_h264_create());
    const DecodeRun run = DecodeFile(decoder.get(), GetParam());
    ASSERT_EQ(run.pictures.size(), 2u);
    for (const DecodedPicture& picture : run.pictures) {
        EXPECT_EQ(picture.fullRange, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Decoder, FullRangeStreams,
                         ::testing::Values("yuvj420p-32x32.h264", "full-range-32x32.h264"),
                         FileCaseName<::testing::TestParamInfo<const char*>>);

class UnsupportedStreams : public ::testing::TestWithParam<const char*> {};

// A refused picture must not end the handle's use: each refusal consumes its picture, the record
// keeps its old bytes, and after a flush the same handle decodes a supported stream.
TEST_P(UnsupportedStreams, AreRefusedWithoutTouchingTheRecordAndTheHandleGoesOn)
{
    DecoderHandle decoder(tarnivex_h264_create());
    tarnivex_h264_frame record;
    // A recognisable fill, so that even a zero written by receive would show in the comparison
    // below.
    std::memset(&record, 0x5A, sizeof record);
    const tarnivex_h264_frame untouched = record;

    int refused = 0;
    for (const Bytes& unit : SplitAccessUnits(ReadFile(DataPath(GetParam())))) {
        ASSERT_EQ(tarnivex_h264_send(decoder.get(), unit.data(), static_cast<std::int32_t>(unit.size())), 0);
        int result = 0;
        // Each refusal takes one picture out of the decoder, so the loop ends with 0 when none is
        // left; any other error would also leave it and fail the check below.
        while ((result = tarnivex_h264_receive(decoder.get(), &record)) == TARNIVEX_H264_UNSUPPORTED_FORMAT) {
            ++refused;
        }
        EXPECT_EQ(result, 0);
    }
    EXPECT_EQ(refused, 2);
    // Comparing bytes is exact here: three pointers followed by eight 32-bit fields leave no
    // padding.
    EXPECT_EQ(std::memcmp(&record, &untouched, sizeof record), 0);

    // Drops what the refused stream left behind, so that the next one starts afresh on this
    // handle.
    tarnivex_h264_flush(decoder.get());
    const DecodeRun run = DecodeFile(decoder.get(), "solid-48x32.h264");
    ASSERT_EQ(run.pictures.size(), 2u);
    EXPECT_EQ(run.pictures[1].width, 48);
    ExpectFlat(run.pictures[1].y, 123, 2, "Y");
}

INSTANTIATE_TEST_SUITE_P(Decoder, UnsupportedStreams,
                         ::testing::Values("yuv444-16x16.h264", "ten-bit-16x16.h264"),
                         FileCaseName<::testing::TestParamInfo<const char*>>);

// Splits the file anew on each call, so a test can damage its units without affecting another.
std::vector<Bytes> MainStreamUnits()
{
    return SplitAccessUnits(ReadFile(DataPath("main-64x48.h264")));
}

TEST(Decoder, PicturesWithoutTheirReferenceComeOutFlaggedCorrupt)
{
    // Parameter sets of the first unit, then the P pictures whose IDR picture never arrived: FFmpeg marks
    // such pictures with its corrupt flag.
    std::vector<Bytes> units = MainStreamUnits();
    Bytes parameterSets;
    for (const NalUnit& nal : SplitNalUnits(units[0])) {
        // Types 7 and 8 are the sequence and picture parameter sets. The later slices need them,
        // so only the IDR picture is left out.
        if (nal.type == 7 || nal.type == 8) {
            parameterSets.insert(parameterSets.end(),
                                 units[0].begin() + static_cast<std::ptrdiff_t>(nal.begin),
                                 units[0].begin() + static_cast<std::ptrdiff_t>(nal.end));
        }
    }
    units[0] = parameterSets;
    DecoderHandle decoder(tarnivex_h264_create());

    const DecodeRun run = DecodeAccessUnits(decoder.get(), units);

    // The first unit now holds no picture: 6 units give 5 pictures, and pictures[0] comes from
    // units[1].
    ASSERT_EQ(run.pictures.size(), units.size() - 1);
    EXPECT_EQ(run.pictures[0].corrupt, 1);
    EXPECT_EQ(run.pictures[0].width, 64);
}

TEST(Decoder, GarbledSliceStillGivesAPictureFlaggedCorrupt)
{
    std::vector<Bytes> units = MainStreamUnits();
    // A reference, so the bytes changed below are the ones that get decoded.
    Bytes& damaged = units[3];
    const NalUnit slice = SplitNalUnits(damaged).back();
    // Type 1 is a slice of a non-IDR picture; scrambling anything else would test a different kind
    // of damage.
    ASSERT_EQ(slice.type, 1);
    // Keep the slice header, scramble the second half of the macroblock data: error concealment fills it in
    // and FFmpeg reports that in the decode-error flags.
    for (std::size_t i = (slice.payload + slice.end) / 2; i < slice.end; ++i) {
        // The value varies with the position, and the cast keeps the low 8 bits: for i = 100, 3700
        // is 0xE74, and 0xFF ^ 0xE74 ends in 0x8B.
        damaged[i] = static_cast<std::uint8_t>(0xFF ^ (i * 37));
    }
    DecoderHandle decoder(tarnivex_h264_create());

    const DecodeRun run = DecodeAccessUnits(decoder.get(), units);

    ASSERT_EQ(run.pictures.size(), units.size());
    // Each unit gives one picture, so index 3 is the damaged one and index 2 was decoded before
    // it. Later pictures are not checked, as they may build on the damaged one.
    EXPECT_EQ(run.pictures[2].corrupt, 0);
    EXPECT_EQ(run.pictures[3].corrupt, 1);
}

} // namespace
} // namespace Kestova::Testing::Decoder
