#include "AwaitTask.h"
#include "BitWriter.h"
#include "StreamFixture.h"
#include "transport/rtc/PeerState.h"

#include <gtest/gtest.h>

namespace Kestova::Testing::Session {

using namespace Tarnivex;
using Kestova::Testing::Decoder::Bytes;
namespace {

using Kestova::Testing::Media::EncodeX264;
using Kestova::Testing::Media::TemporaryFolder;
using namespace std::chrono_literals;

constexpr std::uint32_t kFrame = 3000; // 30 frames a second at 90 kHz

class ScreenStreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new TemporaryFolder();
        // One IDR picture every 10 units.
        gop10_ = EncodeX264(*folder_, "gop10.h264", "testsrc2=r=30:s=320x240", 40,
                            "keyint=10:min-keyint=10:scenecut=0");
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }
    static TemporaryFolder* folder_;
    static std::vector<Bytes> gop10_;
    StreamFixture f;

    // Enqueues one unit and waits until the decode task has finished with it.
    void Feed(Tarnivex::Session::ScreenStream& stream, const Bytes& unit, std::uint32_t rtp)
    {
        const std::int64_t before = f.Handled();
        stream.Enqueue(unit, rtp, IsKey(unit));
        ASSERT_TRUE(PollUntil([&] { return f.Handled() > before; }));
    }
    // Units 1 to last arrive while the decode task is held inside unit 0, as in a burst; the gate stays
    // closed until the test opens it.
    void HoldFirst(Tarnivex::Session::ScreenStream& stream, const std::vector<Bytes>& units,
                   std::uint32_t last)
    {
        f.gate.Close();
        stream.Enqueue(units[0], 0, IsKey(units[0]));
        ASSERT_TRUE(f.gate.WaitHolding());
        for (std::uint32_t i = 1; i <= last; ++i) {
            stream.Enqueue(units[i], i * kFrame, IsKey(units[i]));
        }
    }
};
TemporaryFolder* ScreenStreamTest::folder_ = nullptr;
std::vector<Bytes> ScreenStreamTest::gop10_;

TEST_F(ScreenStreamTest, DecodesEachUnitIntoAScreenImageWithItsTiming)
{
    f.CollectImages();
    auto stream = f.Stream(2);
    for (std::uint32_t i = 0; i < 12; ++i) {
        f.time.Advance(33ms);
        Feed(*stream, gop10_[i], 1000 + i * kFrame);
    }
    ASSERT_EQ(f.ImageCount(), 12U);
    EXPECT_EQ(f.images[0].Screen, 2);
    EXPECT_EQ(f.images[0].Image.Width, 320);
    EXPECT_EQ(f.images[0].Image.Height, 240);
    EXPECT_EQ(f.images[11].Timing.RtpTimestamp, 1000 + 11 * kFrame);
    EXPECT_EQ(f.images[11].Timing.DecodedAt, f.time.GetTimestamp());
    EXPECT_EQ(f.owner.DecodedImages(), 12);
    EXPECT_EQ(f.owner.DroppedUnits(), 0);
    EXPECT_EQ(f.owner.RepairedImages(), 0);
    EXPECT_EQ(f.keyFrameRequests.load(), 0);
    const Tarnivex::Session::LatencyReport report = f.owner.Latency();
    ASSERT_TRUE(report.Queue && report.Decode && report.Convert);
    EXPECT_EQ(report.Queue->Count, 12);
    EXPECT_FALSE(report.Arrival.has_value()); // no anchor yet
    // The view shows one image 5 ms after it was ready.
    f.time.Advance(5ms);
    f.owner.ImageShown(f.images[11]);
    EXPECT_DOUBLE_EQ(f.owner.Latency().Display->Median, 5);
}

TEST_F(ScreenStreamTest, ConvertsOnlyTheNewestUnitOfABurst)
{
    f.CollectImages();
    auto stream = f.Stream();
    HoldFirst(*stream, gop10_, 3);
    f.gate.Open();
    ASSERT_TRUE(PollUntil([&] { return f.Handled() == 4; }));
    ASSERT_EQ(f.ImageCount(), 2U);
    EXPECT_EQ(f.images[0].Timing.RtpTimestamp, 0U);
    EXPECT_EQ(f.images[1].Timing.RtpTimestamp, 3 * kFrame);
    EXPECT_EQ(f.owner.DroppedUnits(), 0);
    EXPECT_EQ(f.keyFrameRequests.load(), 0);
}

TEST_F(ScreenStreamTest, ABacklogOverThreeSkipsToTheNextIdrUnit)
{
    f.CollectImages();
    auto stream = f.Stream();
    HoldFirst(*stream, gop10_, 12);
    f.gate.Open();
    ASSERT_TRUE(PollUntil([&] { return f.Handled() == 13; }));
    EXPECT_EQ(f.owner.DroppedUnits(), 9); // units 1 to 9; unit 10 is the next IDR unit
    EXPECT_EQ(f.owner.DroppedUnits(Tarnivex::Session::UnitDrop::AwaitingKeyFrame), 9);
    EXPECT_EQ(f.keyFrameRequests.load(), 1);
    ASSERT_EQ(f.ImageCount(), 2U);
    EXPECT_EQ(f.images[1].Timing.RtpTimestamp, 12 * kFrame);
    EXPECT_EQ(f.owner.RepairedImages(), 0);
}

TEST_F(ScreenStreamTest, AFullQueueDropsTheUnitAndEverythingUpToTheNextIdrUnit)
{
    const std::vector<Bytes> units = EncodeX264(*folder_, "gop40.h264", "testsrc2=r=30:s=160x96", 80,
                                                "keyint=40:min-keyint=40:scenecut=0");
    f.CollectImages();
    auto stream = f.Stream();
    HoldFirst(*stream, units, 36);
    EXPECT_EQ(f.owner.DroppedUnits(), 0);
    stream->Enqueue(units[37], 37 * kFrame, IsKey(units[37]));
    EXPECT_EQ(f.owner.DroppedUnits(), 1);
    EXPECT_EQ(f.keyFrameRequests.load(), 1);
    f.gate.Open();
    ASSERT_TRUE(PollUntil([&] { return f.Handled() == 38; }));
    EXPECT_EQ(f.owner.DroppedUnits(), 37); // the refused unit and units 1 to 36
    EXPECT_EQ(f.owner.DroppedUnits(Tarnivex::Session::UnitDrop::QueueFull), 1);
    EXPECT_EQ(f.owner.DroppedUnits(Tarnivex::Session::UnitDrop::AwaitingKeyFrame), 36);
    EXPECT_EQ(f.keyFrameRequests.load(), 1); // within the same second
    // From the next IDR unit on the stream shows pictures again.
    f.time.Advance(2s);
    for (std::uint32_t i = 40; i < 44; ++i) {
        Feed(*stream, units[i], i * kFrame);
    }
    EXPECT_EQ(f.ImageCount(), 5U);
    EXPECT_EQ(f.owner.RepairedImages(), 0);
}

TEST_F(ScreenStreamTest, ALostReferenceCountsARepairAndAsksForAKeyFrameOnceASecond)
{
    f.CollectImages();
    auto stream = f.Stream();
    for (std::uint32_t i = 0; i < 10; ++i) {
        if (i == 4 || i == 6) {
            continue; // lost on the way
        }
        Feed(*stream, gop10_[i], i * kFrame);
    }
    // At least the two gaps; the decoder may flag the pictures that follow them as well.
    const std::int64_t repaired = f.owner.RepairedImages();
    EXPECT_GE(repaired, 2);
    EXPECT_EQ(f.keyFrameRequests.load(), 1);
    f.time.Advance(1001ms);
    Feed(*stream, gop10_[11], 11 * kFrame); // unit 10 lost too
    EXPECT_EQ(f.owner.RepairedImages(), repaired + 1);
    EXPECT_EQ(f.keyFrameRequests.load(), 2);
}

TEST_F(ScreenStreamTest, KeyFrameRequestsPassOnceInEveryThousandMilliseconds)
{
    auto stream = f.Stream();
    stream->RequestKeyFrameThrottled();
    EXPECT_EQ(f.keyFrameRequests.load(), 1);
    f.time.Advance(1000ms);
    stream->RequestKeyFrameThrottled();
    EXPECT_EQ(f.keyFrameRequests.load(), 1);
    f.time.Advance(1ms);
    stream->RequestKeyFrameThrottled();
    EXPECT_EQ(f.keyFrameRequests.load(), 2);
    f.time.Advance(900ms);
    stream->RestartKeyFrameThrottle(); // a direct request elsewhere starts a new window
    f.time.Advance(900ms);
    stream->RequestKeyFrameThrottled();
    EXPECT_EQ(f.keyFrameRequests.load(), 2);
}

TEST_F(ScreenStreamTest, FollowsASizeChangeAtAnIdrUnit)
{
    const std::vector<Bytes> larger = EncodeX264(*folder_, "larger.h264", "testsrc2=r=30:s=640x360", 3);
    f.CollectImages();
    auto stream = f.Stream();
    for (std::uint32_t i = 0; i < 3; ++i) {
        Feed(*stream, gop10_[i], i * kFrame);
    }
    for (std::uint32_t i = 0; i < 3; ++i) {
        Feed(*stream, larger[i], (3 + i) * kFrame);
    }
    ASSERT_EQ(f.ImageCount(), 6U);
    EXPECT_EQ(f.images[2].Image.Width, 320);
    EXPECT_EQ(f.images[3].Image.Width, 640);
    EXPECT_EQ(f.images[3].Image.Height, 360);
    EXPECT_EQ(f.owner.RepairedImages(), 0);
}

TEST_F(ScreenStreamTest, RefusedPicturesAreRepairedAndTheStreamGoesOn)
{
    const std::vector<Bytes> yuv444 = Kestova::Testing::Decoder::SplitAccessUnits(
        Kestova::Testing::Decoder::ReadFile(TARNIVEX_H264_TEST_DATA "/yuv444-16x16.h264"));
    f.CollectImages();
    auto stream = f.Stream();
    for (std::size_t i = 0; i < yuv444.size(); ++i) {
        Feed(*stream, yuv444[i], static_cast<std::uint32_t>(i) * kFrame);
    }
    EXPECT_EQ(f.ImageCount(), 0U);
    EXPECT_GE(f.owner.RepairedImages(), 1);
    EXPECT_EQ(f.keyFrameRequests.load(), 1);
    for (std::uint32_t i = 0; i < 3; ++i) {
        Feed(*stream, gop10_[i], (10 + i) * kFrame);
    }
    EXPECT_EQ(f.ImageCount(), 3U);
}

TEST_F(ScreenStreamTest, AParameterSetBeyondThePictureLimitIsRaisedOncePerScreenUntilOneFits)
{
    using Kestova::Testing::Media::MakeSlice;
    using Kestova::Testing::Media::MakeSps;
    const auto unit = [](int widthInMbs, int heightInMbs) {
        Kestova::Testing::Media::SpsFields sps;
        sps.widthInMbs = widthInMbs;
        sps.heightInMapUnits = heightInMbs;
        return Kestova::Testing::Media::AnnexB({MakeSps(sps), MakeSlice(5, 3, 0, 4)});
    };
    const Bytes square = unit(1024, 1024); // 16384 × 16384, a few dozen bytes
    const Bytes tall = unit(512, 544);     // 8192 × 8704: each side within, the pixels beyond
    using Raised = std::tuple<std::int32_t, std::int32_t, std::int32_t>;
    std::mutex raisedMutex;
    std::vector<Raised> raised;
    // Raised from the decoder's own reading, on the screen's decode thread.
    const auto subscription =
        f.owner.PictureRefused.Subscribe([&](const Tarnivex::Session::RefusedPicture& picture) {
            std::lock_guard lock(raisedMutex);
            raised.emplace_back(picture.Screen, picture.Width, picture.Height);
        });
    const auto receive = [&](std::int32_t screen, const Bytes& data) {
        Transport::ReceivedFrame frame;
        frame.Screen = screen;
        frame.Data = QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
        frame.Key = IsKey(data);
        f.owner.Receive(frame);
    };
    receive(0, gop10_[0]);
    receive(0, square);
    receive(0, square);
    receive(2, tall);
    // A picture that fits on that screen, and the next one beyond is raised again.
    receive(0, gop10_[0]);
    receive(0, square);
    // Every unit decoded, none dropped on the way.
    f.owner.CompleteQueues();
    Kestova::Testing::Await(f.owner.StopStreamsAsync());
    EXPECT_EQ(f.owner.DroppedUnits(), 0);
    std::lock_guard lock(raisedMutex);
    std::stable_sort(raised.begin(), raised.end(),
                     [](const Raised& a, const Raised& b) { return std::get<0>(a) < std::get<0>(b); });
    EXPECT_EQ(raised, (std::vector<Raised>{{0, 16384, 16384}, {0, 16384, 16384}, {2, 8192, 8704}}));
}

TEST_F(ScreenStreamTest, AFailingUnitIsDroppedWithItsTraceLineOnceUntilAPictureIsShownAgain)
{
    f.CollectImages();
    auto stream = f.Stream(1);
    // Every picture of a stream too large fails the same way: one line, not one a picture.
    f.gate.throwing = true;
    for (std::uint32_t i = 0; i < 5; ++i)
        Feed(*stream, gop10_[0], i * kFrame);
    f.gate.throwing = false;
    Feed(*stream, gop10_[0], 5 * kFrame);
    EXPECT_EQ(f.ImageCount(), 1U);
    f.gate.throwing = true;
    Feed(*stream, gop10_[0], 6 * kFrame);
    f.gate.throwing = false;
    std::lock_guard lock(f.traceMutex);
    const QString line = u"Image écartée (écran 2) : Tarnivex::Core::InvalidOperationError : Image décodée "
                         u"hors limites (8192 × 4354)."_qs;
    EXPECT_EQ(f.traces, (QStringList{line, line})) << "once, then again after a shown picture";
}

TEST_F(ScreenStreamTest, WithoutSubscribersTheBufferGoesBackToThePool)
{
    auto stream = f.Stream();
    for (std::uint32_t i = 0; i < 5; ++i) {
        Feed(*stream, gop10_[i], i * kFrame);
    }
    EXPECT_EQ(f.owner.DecodedImages(), 5);
    EXPECT_EQ(f.owner.Pool().Count(), 1U);
    EXPECT_EQ(f.owner.Pool().Allocations(), 1U);
}

TEST_F(ScreenStreamTest, AnchoredScreensGetArrivalAndEndToEndSamples)
{
    f.CollectImages();
    auto stream = f.Stream();
    // The agent's screen clock reads 90,000 at the pong's mid-point, 10 ms after the origin.
    const std::uint32_t ping = f.owner.Clocks().StartPing(f.owner.SinceOrigin());
    f.time.Advance(20ms);
    const Tarnivex::Contracts::Screen::ScreenClock clock{0, 90000, 2, 4, "x264"};
    EXPECT_TRUE(f.owner.OnPong(ping, std::span(&clock, 1)));
    f.time.Advance(30ms); // the frame captured at 90,000 arrives 40 ms after its capture
    Feed(*stream, gop10_[0], 90000);
    f.time.Advance(10ms);
    f.owner.ImageShown(f.images.at(0));
    const Tarnivex::Session::LatencyReport report = f.owner.Latency();
    ASSERT_TRUE(report.Arrival && report.EndToEnd);
    EXPECT_DOUBLE_EQ(report.Arrival->Median, 40);
    EXPECT_DOUBLE_EQ(report.EndToEnd->Median, 50);
    EXPECT_NEAR(f.owner.EndToEndCounts().Summary()->Median, 50, 50.0 / 128);
    EXPECT_DOUBLE_EQ(*report.RoundTrip, 20);
    ASSERT_EQ(report.Encoders.size(), 1U);
    EXPECT_EQ(report.Encoders[0].Encoder, "x264");
}

TEST_F(ScreenStreamTest, StopsQuietlyWhetherCompletedOrCancelled)
{
    {
        auto stream = f.Stream();
        Feed(*stream, gop10_[0], 0);
        Kestova::Testing::Await(stream->StopAsync());
        stream->Enqueue(gop10_[1], kFrame, IsKey(gop10_[1])); // refused once the queue is complete
        EXPECT_EQ(f.owner.DroppedUnits(Tarnivex::Session::UnitDrop::SessionEnded), 1);
        EXPECT_EQ(f.owner.DroppedUnits(), 1);
        EXPECT_EQ(f.keyFrameRequests.load(), 0); // a closed queue asks for nothing
        Kestova::Testing::Await(stream->StopAsync());
    }
    {
        std::lock_guard lock(f.traceMutex);
        EXPECT_TRUE(f.traces.isEmpty());
    }
    // The session's cancellation is how a view's close stops its streams: not an error.
    auto stream = f.Stream(3);
    Feed(*stream, gop10_[0], 0);
    f.owner.Cancel();
    Kestova::Testing::Await(stream->StopAsync());
    std::lock_guard lock(f.traceMutex);
    EXPECT_TRUE(f.traces.isEmpty()) << f.traces.join(u'\n').toStdString();
}

TEST_F(ScreenStreamTest, NoUnitIsLostUncountedWhenTheSessionIsCancelled)
{
    using Tarnivex::Session::UnitDrop;
    f.CollectImages();
    auto stream = f.Stream();
    HoldFirst(*stream, gop10_, 5);
    f.owner.Cancel();
    f.gate.Open();
    Kestova::Testing::Await(stream->StopAsync());
    // What waited when the session was cancelled is still taken: decoded, or skipped up to a key frame.
    EXPECT_EQ(f.gate.calls.load() + f.owner.DroppedUnits(UnitDrop::AwaitingKeyFrame), 6);
    // A unit for a stream of the cancelled session whose queue is not closed yet: its task takes nothing
    // more.
    auto open = f.Stream(2);
    open->Enqueue(gop10_[0], 0, IsKey(gop10_[0]));
    Kestova::Testing::Await(open->StopAsync());
    EXPECT_EQ(f.owner.DroppedUnits(UnitDrop::SessionEnded), 1);
    // A unit for the stopped stream, and a first frame of another screen, which makes no stream any more.
    stream->Enqueue(gop10_[6], 6 * kFrame, IsKey(gop10_[6]));
    Tarnivex::Transport::ReceivedFrame frame;
    frame.Screen = 1;
    frame.Data = QByteArray(reinterpret_cast<const char*>(gop10_[0].data()), qsizetype(gop10_[0].size()));
    f.owner.Receive(frame);
    EXPECT_EQ(f.owner.ExistingStream(1), nullptr);
    EXPECT_EQ(f.owner.DroppedUnits(UnitDrop::SessionEnded), 3);
    EXPECT_EQ(f.owner.DroppedUnits(UnitDrop::QueueFull), 0);
}

TEST_F(ScreenStreamTest, QueueDelaysFeedTheReportFigures)
{
    auto stream = f.Stream();
    const std::int64_t before = f.Handled();
    stream->Enqueue(gop10_[0], 0, IsKey(gop10_[0]));
    f.time.Advance(130500us); // 100.5 ms late for a unit 30 ms on
    stream->Enqueue(gop10_[1], 2700, IsKey(gop10_[1]));
    f.time.Advance(30ms);
    stream->Enqueue(gop10_[2], 5400, IsKey(gop10_[2]));
    ASSERT_TRUE(PollUntil([&] { return f.Handled() == before + 3; }));
    EXPECT_EQ(f.owner.TakeQueueDelayMax(), 100);
    EXPECT_EQ(f.owner.TakeQueueDelayMax(), 0);
    EXPECT_EQ(f.owner.TakeQueueDelayMedian(), 100); // of 0, 100, 100: the upper middle
    EXPECT_EQ(f.owner.TakeQueueDelayMedian(), 0);
}

} // namespace
} // namespace Kestova::Testing::Session
