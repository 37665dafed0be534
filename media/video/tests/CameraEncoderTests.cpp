/*
 * Encodes synthetic pictures with the OpenH264 library found on the machine and checks streams by
 * decoding them with the ffmpeg command. The fixture points the library at an empty cache folder
 * and skips the test when nothing can be loaded. The tests cover the round trip, NV12 input, a
 * forced key frame after a change of bit rate, and the refusal of bad sizes, short input and calls
 * after Dispose.
 */
#include "core/Errors.h"
#include "media/video/OpenH264Encoder.h"
#include "media/video/OpenH264Library.h"

#include "ChildProcess.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace Tarnivex::Media;
using namespace Tarnivex::Media::Video;

namespace {

class CameraEncoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(cache_.isValid());
        // The library is bound once per process, so the reset comes before the new candidates and
        // the attempt to load.
        OpenH264Library::ResetForTest();
        OpenH264Library::SetCandidatesForTest(OpenH264Library::CandidateNames(), cache_.path());
        if (!OpenH264Library::TryEnsureLoaded())
            GTEST_SKIP() << "no OpenH264 on this machine";
    }

    QTemporaryDir cache_;
};

// A moving gradient, so that successive pictures differ.
std::vector<std::uint8_t> Picture(int width, int height, int index)
{
    // One luma byte per pixel, then two quarter-size chroma planes left at 128, which is neutral
    // grey.
    std::vector<std::uint8_t> i420(static_cast<std::size_t>(width) * height * 3 / 2, 128);
    // The luma wraps at 256: x + y = 250 in picture 2 gives 258 & 0xff = 2.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            i420[static_cast<std::size_t>(y) * width + x] =
                static_cast<std::uint8_t>((x + y + 4 * index) & 0xff);
    return i420;
}

// Decodes an Annex B stream with FFmpeg's own command-line tool into I420 pictures.
QByteArray DecodeWithFfmpeg(const QByteArray& stream, const QString& folder)
{
    const QString input = folder + "/camera.h264";
    QFile file(input);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(stream);
    // Closing flushes the data, so ffmpeg finds the whole stream in the file.
    file.close();
    Kestova::Testing::TestProcess ffmpeg;
    ffmpeg.start("ffmpeg",
                 {"-v", "error", "-f", "h264", "-i", input, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
    EXPECT_TRUE(ffmpeg.waitForFinished(120000));
    EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    return ffmpeg.readAllStandardOutput();
}

} // namespace

TEST_F(CameraEncoderTest, EncodedStreamDecodesBack)
{
    EXPECT_EQ(OpenH264Library::NewLayout(),
              OpenH264Library::LoadedVersion().Major > 2 || (OpenH264Library::LoadedVersion().Major == 2 &&
                                                             OpenH264Library::LoadedVersion().Minor >= 6));
    auto encoder = CameraEncoders::Create(640, 360, 15, 300'000);
    QByteArray stream;
    int units = 0;
    for (int i = 0; i < 15; ++i) {
        const auto picture = Picture(640, 360, i);
        // Steps of 66 ms come close to 15 pictures per second (1000 / 15 = 66.7).
        const auto unit = encoder->Encode(
            CameraFrame{640, 360, CameraPixelFormat::I420, picture.data(), picture.size()}, i * 66);
        // The encoder may return nothing for a picture, so the units are counted and give the
        // number of pictures to expect back.
        if (unit) {
            ++units;
            stream += *unit;
        }
    }
    ASSERT_GT(units, 0);
    // The explicit length is needed because the literal starts with zero bytes, which would end
    // the string at once.
    ASSERT_TRUE(stream.startsWith(QByteArray("\0\0\0\1", 4)));
    const QByteArray decoded = DecodeWithFfmpeg(stream, cache_.path());
    const qsizetype size = 640 * 360 * 3 / 2;
    ASSERT_EQ(decoded.size(), units * size);
    // The last picture comes back close to what went in.
    const auto last = Picture(640, 360, 14);
    double error = 0;
    // Only luma is compared; the last decoded picture starts size bytes before the end.
    for (int i = 0; i < 640 * 360; ++i)
        error += std::abs(static_cast<int>(static_cast<std::uint8_t>(decoded[decoded.size() - size + i])) -
                          last[i]);
    EXPECT_LT(error / (640 * 360), 12.0);
    encoder->Dispose();
}

TEST_F(CameraEncoderTest, Nv12FramesAreConverted)
{
    auto encoder = CameraEncoders::Create(320, 240, 15, 150'000);
    std::vector<std::uint8_t> nv12(320 * 240 * 3 / 2, 128);
    const auto unit =
        encoder->Encode(CameraFrame{320, 240, CameraPixelFormat::Nv12, nv12.data(), nv12.size()}, 0);
    ASSERT_TRUE(unit.has_value());
    EXPECT_FALSE(DecodeWithFfmpeg(*unit, cache_.path()).isEmpty());
}

TEST_F(CameraEncoderTest, ForcedKeyFrameAndBitRate)
{
    OpenH264Encoder encoder(640, 360, 300'000, 15, true);
    EXPECT_EQ(encoder.LayerRecordSize(), OpenH264Library::NewLayout() ? 56u : 40u);
    int timeMs = 0;
    auto next = [&](int index) {
        const auto picture = Picture(640, 360, index);
        auto result = encoder.Encode(picture.data(), picture.size(), timeMs);
        timeMs += 66;
        return result;
    };
    EXPECT_TRUE(next(0).KeyFrame);
    for (int i = 1; i < 5; ++i)
        EXPECT_FALSE(next(i).KeyFrame);
    EXPECT_TRUE(encoder.SetBitrate(150'000));
    encoder.ForceKeyFrame();
    bool key = false;
    // A picture may yield no bytes, so the first of these five that does must be the key frame.
    for (int i = 5; i < 10; ++i) {
        const auto result = next(i);
        if (!result.Bytes.isEmpty()) {
            key = result.KeyFrame;
            break;
        }
    }
    EXPECT_TRUE(key);
}

TEST_F(CameraEncoderTest, SizesInputAndDisposal)
{
    try {
        OpenH264Encoder odd(639, 360, 300'000, 15, true);
        ADD_FAILURE();
    } catch (const Tarnivex::Core::ArgumentError& e) {
        EXPECT_STREQ(e.what(), "Dimensions paires attendues (639×360).");
        EXPECT_EQ(e.Parameter(), "width");
    }
    EXPECT_THROW(OpenH264Encoder(0, 360, 300'000, 15, true), std::invalid_argument);
    OpenH264Encoder encoder(64, 48, 100'000, 15, false);
    // 3072 luma bytes without the chroma; a full 64×48 picture needs 4608.
    std::vector<std::uint8_t> shortPicture(64 * 48);
    try {
        encoder.Encode(shortPicture.data(), shortPicture.size(), 0);
        ADD_FAILURE();
    } catch (const Tarnivex::Core::ArgumentError& e) {
        EXPECT_STREQ(e.what(), "Image I420 incomplète.");
        EXPECT_EQ(e.Parameter(), "i420");
    }
    encoder.Dispose();
    // This picture has the full size, so its length cannot be the reason for the error.
    std::vector<std::uint8_t> picture(64 * 48 * 3 / 2);
    EXPECT_THROW(encoder.Encode(picture.data(), picture.size(), 0), Tarnivex::Core::ObjectDisposedError);
    EXPECT_THROW(encoder.ForceKeyFrame(), Tarnivex::Core::ObjectDisposedError);
    // A second Dispose must be accepted without an error.
    encoder.Dispose();
}
