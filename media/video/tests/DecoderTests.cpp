/*
 * Feeds H.264 access units to the FFmpeg decoder one at a time and checks the result codes, the
 * converted BGRA pictures and the size the decoder says a unit declared. The streams come from
 * encoders run during the test or from committed files, and a helper gathers the images that the
 * decoder hands to its callback. No test flushes the decoder, so a picture it held back would show
 * up as a missing image. The conversion, the picture limits and the buffer pool are then tested
 * directly, without a stream.
 */
#include "BitWriter.h"
#include "GstTools.h"
#include "TestStreams.h"
#include "bitstream/FrameContinuity.h"
#include "core/Errors.h"
#include "media/video/FfmpegH264Decoder.h"
#include "media/video/ImageBufferPool.h"
#include "media/video/VideoLimits.h"

#include <gtest/gtest.h>

#include <cstdlib>

using Kestova::Testing::Decoder::Bytes;

namespace Kestova::Testing::Media {

using namespace Tarnivex;
namespace {

using Tarnivex::Media::DecodedImage;
using Tarnivex::Media::FfmpegH264Decoder;
using Tarnivex::Media::ImageBufferPool;
using Tarnivex::Media::VideoLimits;

// Both callbacks capture this, so a Collected must stay where it was made: a copy's callbacks
// would still fill the first object. Members are destroyed in reverse order, so the images go
// before the pool their buffers were rented from.
struct Collected {
    ImageBufferPool pool;
    std::vector<DecodedImage> images;
    Tarnivex::Media::RentBuffer rent = [this](std::size_t length) { return pool.Rent(length); };
    Tarnivex::Media::ImageSink sink = [this](const DecodedImage& image) { images.push_back(image); };
};

// Splits the file because the tests hand Decode one access unit per call and check the result of
// that call.
std::vector<Bytes> Committed(const std::string& name)
{
    return Kestova::Testing::Decoder::SplitAccessUnits(
        Kestova::Testing::Decoder::ReadFile(std::string(TARNIVEX_H264_TEST_DATA "/") + name));
}

TEST(FfmpegH264Decoder, DecodesAndConvertsA1080pStream)
{
    TemporaryFolder folder;
    const std::vector<Bytes> units = EncodeX264(folder, "hd.h264", "testsrc2=r=30:s=1920x1080", 2);
    FfmpegH264Decoder decoder;
    // rfind with position 0 can only match at the start, so this is a prefix test; the text after
    // it is left open.
    EXPECT_EQ(decoder.Name().rfind("FFmpeg ", 0), 0U);
    EXPECT_TRUE(decoder.Name().ends_with(" (logiciel)"));
    EXPECT_EQ(decoder.LatencyNote(), "Faible latence : appliqué (aucune image retenue)");
    Collected out;
    for (const Bytes& unit : units) {
        EXPECT_EQ(decoder.Decode(unit, true, out.rent, out.sink), 0);
    }
    // An assertion, not an expectation, because the lines below index images[0]. Two units must
    // give two images without any further call.
    ASSERT_EQ(out.images.size(), 2U);
    EXPECT_EQ(out.images[0].Width, 1920);
    EXPECT_EQ(out.images[0].Height, 1080);
    // At least, not exactly, 8,294,400 bytes: a pooled buffer may be longer than the length asked
    // for.
    EXPECT_GE(out.images[0].Bgra->Size(), 1920U * 1080 * 4);
    EXPECT_GE(out.images[0].ConvertMilliseconds, 0.0);
    EXPECT_EQ(decoder.PicturesReceived(), 2);
}

TEST(FfmpegH264Decoder, DecodesAnOpenH264StreamFrameByFrame)
{
    if (!HasGstElement("openh264enc")) {
        GTEST_SKIP() << "GStreamer's OpenH264 encoder is not installed";
    }
    TemporaryFolder folder;
    const std::vector<Bytes> units = EncodeOpenH264(folder.Path() / "openh264", 640, 360, 40);
    ASSERT_EQ(units.size(), 40U);
    FfmpegH264Decoder decoder;
    Tarnivex::Media::FrameContinuity continuity;
    Collected out;
    for (const Bytes& unit : units) {
        // Continuity is checked before decoding, unit by unit, so a gap in the encoder's own
        // output is told apart from a decoder failure.
        EXPECT_TRUE(continuity.Accept(unit));
        EXPECT_EQ(decoder.Decode(unit, true, out.rent, out.sink), 0);
    }
    ASSERT_EQ(out.images.size(), 40U);
    EXPECT_EQ(out.images.back().Width, 640);
    EXPECT_EQ(out.images.back().Height, 360);
}

TEST(FfmpegH264Decoder, DecodesWithoutConvertingWhenAskedAndRefusesBadCalls)
{
    FfmpegH264Decoder decoder;
    Collected out;
    // With conversion off the sink stays unused, yet the six pictures are still decoded and
    // counted.
    for (const Bytes& unit : Committed("baseline-64x48.h264")) {
        EXPECT_EQ(decoder.Decode(unit, false, out.rent, out.sink), 0);
    }
    EXPECT_TRUE(out.images.empty());
    EXPECT_EQ(decoder.PicturesReceived(), 6);
    // Empty input is reported through the result code 2, whereas a missing callback throws an
    // ArgumentError naming the parameter.
    EXPECT_EQ(decoder.Decode({}, true, out.rent, out.sink), 2);
    try {
        // A start code and an access unit delimiter header: input that is not empty, so the
        // refusal must come from the null callback.
        decoder.Decode(Bytes{0, 0, 1, 9}, true, nullptr, out.sink);
        FAIL();
    } catch (const Core::ArgumentError& error) {
        EXPECT_EQ(error.Parameter(), "rent");
    }
    try {
        decoder.Decode(Bytes{0, 0, 1, 9}, true, out.rent, nullptr);
        FAIL();
    } catch (const Core::ArgumentError& error) {
        EXPECT_EQ(error.Parameter(), "onImage");
    }
    // A second Dispose must do nothing; only decoding after it throws.
    decoder.Dispose();
    decoder.Dispose();
    EXPECT_THROW(decoder.Decode(Bytes{0, 0, 1, 9}, true, out.rent, out.sink),
                 Tarnivex::Core::ObjectDisposedError);
}

TEST(FfmpegH264Decoder, TellsWhatTheUnitsParameterSetsDeclaredAsItReadThem)
{
    // Macroblocks are 16 samples wide and high, so 1024 of them give the 16384 × 16384 expected
    // below, beyond the limit on both sides.
    SpsFields huge;
    huge.widthInMbs = 1024;
    huge.heightInMapUnits = 1024;
    const Bytes fitting = Committed("baseline-64x48.h264").front();
    struct Case {
        const char* name;
        Bytes unit;
        bool refused;
        std::optional<std::optional<std::pair<int, int>>> declared; // none: no set; inner none: unreadable
    };
    // The outer optional tells whether a set was present, so the empty inner optional in the third
    // case still counts as a value, while std::nullopt does not. That third set ends right after
    // its header and profile byte, before any size.
    const std::vector<Case> cases = {
        {"a set that fits", fitting, false, std::pair{64, 48}},
        {"a set beyond the limit", AnnexB({MakeSps(huge), MakeSlice(5, 3, 0, 4)}), true,
         std::pair{16384, 16384}},
        {"a set that cannot be read", AnnexB({{0x67, 66}, MakeSlice(5, 3, 0, 4)}), true,
         std::optional<std::pair<int, int>>{}},
        {"no set at all", AnnexB({MakeSlice(1, 3, 1, 4)}), false, std::nullopt},
    };
    // One decoder serves all the cases in order, so the last case also shows that the unreadable
    // set before it is forgotten.
    FfmpegH264Decoder decoder;
    Collected out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int result = decoder.Decode(c.unit, true, out.rent, out.sink);
        if (c.refused)
            EXPECT_EQ(result, 2);
        const std::optional<Tarnivex::Media::DeclaredPicture> declared = decoder.LastDeclared();
        ASSERT_EQ(declared.has_value(), c.declared.has_value());
        if (!declared)
            continue;
        // Must hold before the double dereference below, which needs both optionals filled.
        ASSERT_EQ(declared->Size.has_value(), c.declared->has_value());
        if (declared->Size)
            EXPECT_EQ(std::pair(declared->Size->Width, declared->Size->Height), **c.declared);
    }
    // Empty input reads nothing: no stale declaration from the unit before.
    EXPECT_EQ(decoder.Decode(Bytes{}, true, out.rent, out.sink), 2);
    EXPECT_FALSE(decoder.LastDeclared().has_value());
}

TEST(FfmpegH264Decoder, RefusesFourFourFourAndGoesOnAfterIt)
{
    FfmpegH264Decoder decoder;
    Collected out;
    // Counts the units answered with 2. The same decoder must then take the second stream without
    // an error, so a refusal may not leave it unusable.
    int refused = 0;
    for (const Bytes& unit : Committed("yuv444-16x16.h264")) {
        refused += decoder.Decode(unit, true, out.rent, out.sink) == 2 ? 1 : 0;
    }
    EXPECT_GE(refused, 1);
    EXPECT_TRUE(out.images.empty());
    for (const Bytes& unit : Committed("baseline-64x48.h264")) {
        EXPECT_EQ(decoder.Decode(unit, true, out.rent, out.sink), 0);
    }
    EXPECT_EQ(out.images.size(), 6U);
}

// ffmpeg's own conversion of the same stream is the independent reference for the colours.
std::array<int, 3> FfmpegCentre(const TemporaryFolder& folder, const std::string& stream, int width,
                                int height)
{
    const std::string raw = folder.File("centre.bgra");
    const ProgramResult result =
        RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", stream, "-frames:v", "1",
                    "-pix_fmt", "bgra", "-f", "rawvideo", "-y", raw});
    EXPECT_EQ(result.exitCode, 0);
    const Bytes pixels = Kestova::Testing::Decoder::ReadFile(raw);
    // Offset of the centre pixel at four bytes each: for 64 × 48 it is (24 * 64 + 32) * 4 = 6272.
    // The three bytes returned are blue, green and red; alpha is left out.
    const std::size_t at = (static_cast<std::size_t>(height / 2) * width + width / 2) * 4;
    EXPECT_GE(pixels.size(), at + 4);
    return {pixels[at], pixels[at + 1], pixels[at + 2]};
}

TEST(FfmpegH264Decoder, ShowsLimitedAndFullRangePicturesWithTheirOwnContrast)
{
    TemporaryFolder folder;
    for (const std::string format : {"yuv420p", "yuvj420p"}) {
        // A dark and a light colour: full-range samples read as limited range would stretch both.
        for (const std::string colour : {"0x202830", "0xD0C8B0"}) {
            const std::string name = format + colour + ".h264";
            const std::vector<Bytes> units =
                EncodeX264(folder, name, "color=c=" + colour + ":r=25:s=64x48", 1, "", {"-pix_fmt", format});
            FfmpegH264Decoder decoder;
            Collected out;
            for (const Bytes& unit : units) {
                decoder.Decode(unit, true, out.rent, out.sink);
            }
            ASSERT_EQ(out.images.size(), 1U);
            const std::array<int, 3> expected = FfmpegCentre(folder, folder.File(name), 64, 48);
            // The same centre pixel as in FfmpegCentre, with rows of exactly 64 pixels and no
            // padding.
            const std::uint8_t* pixel = out.images[0].Bgra->Data() + (24 * 64 + 32) * 4;
            for (int c = 0; c < 3; ++c) {
                // Up to 3 steps per channel are allowed, as two converters may round differently.
                EXPECT_NEAR(pixel[c], expected[static_cast<std::size_t>(c)], 3)
                    << format << " " << colour << " " << c;
            }
        }
    }
}

// All three planes share one buffer of mid-grey samples, large enough for luma, the biggest of
// them: 1366 * 768 bytes for a 1365 × 767 picture. The frame only points into the caller's vector,
// which must outlive it and stay unresized.
tarnivex_h264_frame Frame(int width, int height, std::vector<std::uint8_t>& plane)
{
    plane.assign(static_cast<std::size_t>(width + 1) * (height + 1), 128);
    tarnivex_h264_frame frame{};
    frame.y_plane = frame.u_plane = frame.v_plane = plane.data();
    frame.y_stride = width;
    frame.u_stride = frame.v_stride = (width + 1) / 2;
    frame.width = width;
    frame.height = height;
    return frame;
}

TEST(FfmpegH264Decoder, ConvertLeavesOutAnOddColumnAndRowAndRefusesPicturesOutsideTheLimits)
{
    Collected out;
    std::vector<std::uint8_t> plane;
    const DecodedImage odd = FfmpegH264Decoder::Convert(Frame(1365, 767, plane), out.rent);
    EXPECT_EQ(odd.Width, 1364);
    EXPECT_EQ(odd.Height, 766);
    // One picture too tall, one empty and one too wide. Their plane pointers are null, so the size
    // must be refused before a sample is read.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{8192, 4354}, {0, 0}, {8194, 2}}) {
        tarnivex_h264_frame frame{};
        frame.width = w;
        frame.height = h;
        try {
            FfmpegH264Decoder::Convert(frame, out.rent);
            FAIL() << w << "x" << h;
        } catch (const Tarnivex::Core::InvalidOperationError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Image décodée hors limites (" + std::to_string(w) + " × " + std::to_string(h) + ").");
        }
    }
}

TEST(VideoLimits, FitsUpTo8192By4352)
{
    EXPECT_TRUE(VideoLimits::Fits(8192, 4352));
    // The longer side may be the height, so portrait pictures fit too. 8193 × 2 below has few
    // pixels and is still refused: the sides count, not just the area.
    EXPECT_TRUE(VideoLimits::Fits(4352, 8192));
    EXPECT_TRUE(VideoLimits::Fits(1, 1));
    EXPECT_FALSE(VideoLimits::Fits(8192, 4354));
    EXPECT_FALSE(VideoLimits::Fits(8193, 2));
    EXPECT_FALSE(VideoLimits::Fits(0, 0));
    EXPECT_FALSE(VideoLimits::Fits(-2, 4));
}

TEST(ImageBufferPool, RecyclesUpToEightBuffersAndDropsShortOnes)
{
    ImageBufferPool pool;
    std::vector<Tarnivex::Media::PixelBufferPtr> rented;
    // All ten are held at once, so none can be reused and each rent allocates. On return eight are
    // kept and two dropped.
    for (int i = 0; i < 10; ++i) {
        rented.push_back(pool.Rent(100));
    }
    EXPECT_EQ(pool.Allocations(), 10U);
    for (auto& buffer : rented) {
        pool.Return(std::move(buffer));
    }
    EXPECT_EQ(pool.Count(), 8U);
    // The 100-byte buffers are long enough for 64, so a hundred rounds add no allocation to the
    // ten.
    for (int round = 0; round < 100; ++round) {
        Tarnivex::Media::PixelBufferPtr buffer = pool.Rent(64);
        EXPECT_GE(buffer->Size(), 64U);
        pool.Return(std::move(buffer));
    }
    EXPECT_EQ(pool.Allocations(), 10U);
    // A longer picture: every shorter buffer met is dropped for good.
    Tarnivex::Media::PixelBufferPtr large = pool.Rent(1000);
    EXPECT_EQ(large->Size(), 1000U);
    EXPECT_EQ(pool.Count(), 0U);
    // Returning null is allowed and adds nothing to the pool.
    pool.Return(nullptr);
    EXPECT_EQ(pool.Count(), 0U);
}

TEST(ImageBufferPool, IsSafeFromSeveralThreads)
{
    ImageBufferPool pool;
    std::vector<std::thread> threads;
    // Each thread holds one buffer at a time, so at most four are out at once and the 8,000 rents
    // need few allocations.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                Tarnivex::Media::PixelBufferPtr buffer = pool.Rent(256);
                // If two threads were given the same buffer, they would race on this byte.
                buffer->Data()[0] = 1;
                pool.Return(std::move(buffer));
            }
        });
    }
    // Joined before the counters are read, and because destroying a thread that is still joinable
    // ends the program.
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_LE(pool.Count(), ImageBufferPool::Capacity);
    EXPECT_LE(pool.Allocations(), 8U);
}

} // namespace
} // namespace Kestova::Testing::Media
