/*
 * Checks how a CameraCall turns camera pictures into sent units, with the camera, encoder and
 * clock replaced by doubles that the test drives. CallFixture builds the call and keeps what comes
 * out of it; Deliver moves the clock, then pushes a picture through the newest slot's handler, so
 * the results can be checked as soon as it returns. The last test uses a real H.264 encoder and is
 * skipped where the library can't be loaded. The callbacks refer to the fixture or to test locals,
 * so these are declared before the call and outlive it.
 */
#include "media/CameraCall.h"
#include "media/OpenH264Library.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

using namespace Tarnivex::Media;
using namespace Tarnivex::Media::Video;

namespace {

// A camera the test drives by hand; its slot outlives it, so that the test can still deliver a picture
// through the handler of a closed camera.
struct CameraSlot {
    CameraFrameHandler OnFrame;
    CameraFaultHandler OnFault;
    int Disposals = 0;
};

class HandCamera final : public ICameraCapture {
public:
    explicit HandCamera(std::shared_ptr<CameraSlot> slot) : slot_(std::move(slot)) {}
    void SetFaulted(CameraFaultHandler handler) override { slot_->OnFault = std::move(handler); }
    // Counts and leaves the handlers in the slot, so a test can notice a second disposal and still
    // call OnFrame afterwards.
    void Dispose() override { ++slot_->Disposals; }

private:
    std::shared_ptr<CameraSlot> slot_;
};

// Records what the call asks of its encoders.
struct EncoderLog {
    // One log serves all encoders of a fixture, so its counts add up across replacements. Sizes
    // gets one entry per encoder made; BitRates gets its starting rate and then each later
    // SetBitrate.
    std::vector<std::pair<int, int>> Sizes;
    std::vector<int> BitRates;
    int KeyFrames = 0;
    int Disposed = 0;
    int Encoded = 0;
};

class LoggingEncoder final : public ICameraEncoder {
public:
    explicit LoggingEncoder(EncoderLog& log) : log_(log) {}
    std::optional<QByteArray> Encode(const CameraFrame& frame, std::int64_t timeMs) override
    {
        ++log_.Encoded;
        // The unit names its picture: width 640 at 1033 ms gives "unit 640 1033".
        return QByteArray("unit ") + QByteArray::number(frame.Width) + " " + QByteArray::number(timeMs);
    }
    void SetBitrate(int bitRate) override { log_.BitRates.push_back(bitRate); }
    void ForceKeyFrame() override { ++log_.KeyFrames; }
    void Dispose() override { ++log_.Disposed; }

private:
    EncoderLog& log_;
};

struct CallFixture {
    // Nanoseconds, the unit of the time passed to the send callback.
    std::int64_t now = 1'000'000'000;
    std::vector<std::pair<QByteArray, std::int64_t>> sent;
    std::vector<std::shared_ptr<CameraSlot>> cameras;
    EncoderLog log;
    int previews = 0;
    std::vector<std::string> faults;
    std::vector<std::uint8_t> picture;

    std::unique_ptr<CameraCall> Make()
    {
        CameraCallEvents events;
        events.Faulted = [this](const std::exception_ptr& error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                faults.push_back(e.what());
            }
        };
        events.LocalImage = [this](const DecodedImage& image) {
            EXPECT_EQ(image.Bgra->Size(), static_cast<std::size_t>(image.Width) * image.Height * 4);
            ++previews;
        };
        return std::make_unique<CameraCall>(
            [this](const QByteArray& unit, std::chrono::nanoseconds time) {
                sent.emplace_back(unit, time.count());
            },
            events,
            [this](CameraFrameHandler onFrame) {
                cameras.push_back(std::make_shared<CameraSlot>(CameraSlot{std::move(onFrame), {}, 0}));
                return std::make_unique<HandCamera>(cameras.back());
            },
            [this](int width, int height, float frameRate, int bitRate) {
                // The expected rate stays 15 even for an encoder made while sharing, as in the
                // second test.
                EXPECT_EQ(frameRate, 15.0f);
                log.Sizes.emplace_back(width, height);
                log.BitRates.push_back(bitRate);
                return std::make_unique<LoggingEncoder>(log);
            },
            [this] { return now; });
    }

    // The clock moves before the picture arrives, so afterMs is the gap that pacing sees. A
    // nonzero missing shortens only the size the frame states; the buffer stays full, 460,800
    // bytes for 640 × 480.
    void Deliver(int width, int height, std::int64_t afterMs, std::size_t missing = 0)
    {
        now += afterMs * 1'000'000;
        picture.assign(static_cast<std::size_t>(width) * height * 3 / 2, 100);
        cameras.back()->OnFrame(
            CameraFrame{width, height, CameraPixelFormat::I420, picture.data(), picture.size() - missing});
    }
};

} // namespace

TEST(CameraCallSending, PacesAt15AndAt10WhileSharing)
{
    CallFixture f;
    auto call = f.Make();
    ASSERT_TRUE(call->SetCamera(true));
    ASSERT_TRUE(call->SetCamera(true));
    // Switching on a camera that is already on succeeds without opening a second one.
    EXPECT_EQ(f.cameras.size(), 1u);
    // Every 33 ms: every second picture goes (the gap must be 50 ms).
    for (int i = 0; i < 6; ++i)
        f.Deliver(640, 480, 33);
    // Pictures arrive 33, 66, 99, 132, 165 and 198 ms after the start. Those at 33, 99 and 165 go;
    // the others come only 33 ms after a sent one. Dropped pictures get no preview either.
    EXPECT_EQ(f.sent.size(), 3u);
    EXPECT_EQ(f.previews, 3);
    call->SetSharing(true);
    // The running encoder is retuned, not replaced: the first rate is from its creation, the
    // second from SetBitrate.
    EXPECT_EQ(f.log.BitRates, (std::vector<int>{300'000, 150'000}));
    f.sent.clear();
    // Every 50 ms while sharing: pictures closer than 75 ms are dropped.
    for (int i = 0; i < 6; ++i)
        f.Deliver(640, 480, 50);
    // The last picture went at 165 ms and the new ones come at 248, 298 and so on to 498, so 248,
    // 348 and 448 go.
    EXPECT_EQ(f.sent.size(), 3u);
    ASSERT_FALSE(f.sent.empty());
    EXPECT_EQ(f.sent.back().first, "unit 640 " + QByteArray::number(f.sent.back().second / 1'000'000));
    call->RequestKeyFrame();
    EXPECT_EQ(f.log.KeyFrames, 1);
}

TEST(CameraCallSending, NewEncoderPerSizeAndOffDropsIt)
{
    CallFixture f;
    auto call = f.Make();
    call->SetSharing(true);
    ASSERT_TRUE(call->SetCamera(true));
    f.Deliver(640, 480, 100);
    f.Deliver(640, 480, 100);
    f.Deliver(640, 360, 100);
    EXPECT_EQ(f.log.Sizes, (std::vector<std::pair<int, int>>{{640, 480}, {640, 360}}));
    // Sharing was set before any encoder existed, so both start at the lower rate.
    EXPECT_EQ(f.log.BitRates, (std::vector<int>{150'000, 150'000}));
    EXPECT_EQ(f.log.Disposed, 1);
    EXPECT_FALSE(call->SetCamera(false));
    EXPECT_FALSE(call->CameraOn());
    EXPECT_EQ(f.cameras.back()->Disposals, 1);
    // One disposal came from the size change, the second from switching off.
    EXPECT_EQ(f.log.Disposed, 2);
    // A picture still coming from the closed camera is not encoded.
    f.Deliver(640, 360, 100);
    EXPECT_EQ(f.log.Encoded, 3);
}

TEST(CameraCallSending, FaultsAreReportedAndDisposalIsFinal)
{
    CallFixture f;
    auto call = f.Make();
    ASSERT_TRUE(call->SetCamera(true));
    f.cameras.back()->OnFault(std::make_exception_ptr(
        CameraUnavailableException(CameraProblem::NoCamera, QStringLiteral("VIDIOC_DQBUF : erreur 19"))));
    // A short picture fails in the preview conversion; the next one goes through.
    f.Deliver(640, 480, 100, 1);
    f.Deliver(640, 480, 100);
    // One fault is the camera's own, the other the short picture's.
    ASSERT_EQ(f.faults.size(), 2u);
    EXPECT_EQ(f.faults[0], "VIDIOC_DQBUF : erreur 19");
    EXPECT_EQ(f.sent.size(), 1u);
    // A reported fault doesn't switch the camera off.
    EXPECT_TRUE(call->CameraOn());
    call->Dispose();
    EXPECT_EQ(f.cameras.back()->Disposals, 1);
    EXPECT_FALSE(call->SetCamera(true));
    call->Dispose();
    EXPECT_EQ(f.cameras.size(), 1u);
    EXPECT_THROW(CameraCall(CameraCall::Send()), std::invalid_argument);
}

TEST(CameraCallSending, RealEncoderSendsAnnexBUnits)
{
    QTemporaryDir cache;
    OpenH264Library::ResetForTest();
    OpenH264Library::SetCandidatesForTest(OpenH264Library::CandidateNames(), cache.path());
    if (!OpenH264Library::TryEnsureLoaded())
        GTEST_SKIP() << "no OpenH264 on this machine";
    std::int64_t now = 0;
    std::vector<QByteArray> sent;
    auto camera = std::make_shared<CameraSlot>();
    // No event handlers and no encoder factory are given, so the call must manage without the
    // former and supply its own encoder.
    CameraCall call([&](const QByteArray& unit, std::chrono::nanoseconds) { sent.push_back(unit); }, {},
                    [&](CameraFrameHandler onFrame) {
                        camera->OnFrame = std::move(onFrame);
                        return std::make_unique<HandCamera>(camera);
                    },
                    {}, [&] { return now; });
    ASSERT_TRUE(call.SetCamera(true));
    std::vector<std::uint8_t> picture(640 * 360 * 3 / 2, 90);
    for (int i = 0; i < 5; ++i) {
        // 70 ms exceeds the 50 ms gap, so pacing drops none of the five pictures.
        now += 70'000'000;
        picture[static_cast<std::size_t>(i) * 1000] = 250;
        camera->OnFrame(CameraFrame{640, 360, CameraPixelFormat::I420, picture.data(), picture.size()});
    }
    ASSERT_FALSE(sent.empty());
    // The explicit length is needed: read as a C string, the start code would end at its first
    // zero byte, and every array starts with an empty one.
    EXPECT_TRUE(sent.front().startsWith(QByteArray("\0\0\0\1", 4)));
    call.Dispose();
}
