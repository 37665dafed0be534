/*
 * Exercises CameraCall from both ends with a fake camera, encoder and decoder and a clock the test
 * moves by hand. On the sending side a picture enters through the handler the call gave its
 * camera, passes the pacing and the encoder, and comes out in the send callback; on the receiving
 * side encoded units go into Receive and end in a decoder that only records them. A third group
 * moves a running call to another camera and holds the opening or disposal midway, so that the
 * overlapping steps happen in a fixed order. The fakes write into logs and slots owned by the
 * test, so each test declares those before the call and they outlive it. Tests that need real
 * H.264 units are skipped where OpenH264 cannot be loaded.
 */
#include "WaitUntil.h"
#include "media/camera/CameraCall.h"
#include "media/camera/Cameras.h"
#include "media/video/OpenH264Library.h"

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

using namespace Tarnivex::Media;
using namespace Tarnivex::Media::Video;

namespace {

// A camera the test drives by hand; its slot outlives it, so that the test can still deliver a picture
// through the handler of a closed camera.
struct CameraSlot {
    // The call's own handler, stored when the camera is opened. Invoking it runs the sending path
    // on the test's thread, even after the camera was disposed.
    CameraFrameHandler OnFrame;
    CameraFaultHandler OnFault;
    int Disposals = 0;
};

// Produces no pictures itself: it shares the slot with the test, so the counters and handlers can
// still be read once the call has destroyed the camera.
class HandCamera final : public ICameraCapture {
public:
    explicit HandCamera(std::shared_ptr<CameraSlot> slot) : slot_(std::move(slot)) {}
    void SetFaulted(CameraFaultHandler handler) override { slot_->OnFault = std::move(handler); }
    void Dispose() override { ++slot_->Disposals; }

private:
    std::shared_ptr<CameraSlot> slot_;
};

// Records what the call asks of its encoders.
struct EncoderLog {
    // One entry for each encoder made, in order, so a change of picture size shows up as a second
    // entry.
    std::vector<std::pair<int, int>> Sizes;
    // Takes both the rate an encoder is created with and later SetBitrate calls, so the order of
    // entries tells how a rate was reached.
    std::vector<int> BitRates;
    int KeyFrames = 0;
    int Disposed = 0;
    int Encoded = 0;
};

// Stands in for H.264 with a readable unit of width and time, such as "unit 640 1033", so a test
// can tell from the sent bytes which picture they came from.
class LoggingEncoder final : public ICameraEncoder {
public:
    explicit LoggingEncoder(EncoderLog& log) : log_(log) {}
    std::optional<QByteArray> Encode(const CameraFrame& frame, std::int64_t timeMs) override
    {
        ++log_.Encoded;
        return QByteArray("unit ") + QByteArray::number(frame.Width) + " " + QByteArray::number(timeMs);
    }
    void SetBitrate(int bitRate) override { log_.BitRates.push_back(bitRate); }
    void ForceKeyFrame() override { ++log_.KeyFrames; }
    void Dispose() override { ++log_.Disposed; }

private:
    EncoderLog& log_;
};

// Holds everything the sending tests observe. The callbacks made in Make capture this object, so
// it has to stay in place and outlive the call.
struct CallFixture {
    // In nanoseconds, starting at one second. Only Deliver moves it, which makes the pacing
    // independent of how fast the test runs.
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
        // The error arrives as an exception pointer, so it is rethrown here to get at its message.
        events.Faulted = [this](const std::exception_ptr& error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                faults.push_back(e.what());
            }
        };
        events.LocalImage = [this](const DecodedImage& image) {
            // The preview is BGRA with four bytes a pixel and no row padding: 640 by 480 must give
            // 1,228,800 bytes.
            EXPECT_EQ(image.Bgra->Size(), static_cast<std::size_t>(image.Width) * image.Height * 4);
            ++previews;
        };
        return std::make_unique<CameraCall>(
            [this](const QByteArray& unit, std::chrono::nanoseconds time) {
                sent.emplace_back(unit, time.count());
            },
            [] {}, events,
            [this](CameraFrameHandler onFrame) {
                // A new slot for each opening, so the size of the list is the number of cameras
                // opened and its last entry is the latest one.
                cameras.push_back(std::make_shared<CameraSlot>(CameraSlot{std::move(onFrame), {}, 0}));
                return std::make_unique<HandCamera>(cameras.back());
            },
            [this](int width, int height, float frameRate, int bitRate) {
                // The frame rate given to the encoder stays 15 even when it is created while
                // sharing; only the bit rate differs then.
                EXPECT_EQ(frameRate, 15.0f);
                log.Sizes.emplace_back(width, height);
                log.BitRates.push_back(bitRate);
                return std::make_unique<LoggingEncoder>(log);
            },
            CameraCall::CreateDecoder(), [this] { return now; });
    }

    // Advances the clock first and then hands over one grey I420 picture. With missing above zero
    // only the stated size shrinks, while the buffer stays whole: at 640 by 480 and missing 1 the
    // frame claims 460,799 of its 460,800 bytes.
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
    // The second SetCamera(true) finds the camera on, reports success and opens nothing.
    EXPECT_EQ(f.cameras.size(), 1u);
    // Every 33 ms: every second picture goes (the gap must be 50 ms).
    for (int i = 0; i < 6; ++i)
        f.Deliver(640, 480, 33);
    // From 1000 ms the pictures come at 1033, 1066, 1099, 1132, 1165 and 1198. Those at 1033, 1099
    // and 1165 go, being 66 ms apart; the others follow a sent one by only 33 ms.
    EXPECT_EQ(f.sent.size(), 3u);
    // The preview is paced together with the sending: dropped pictures are not shown either.
    EXPECT_EQ(f.previews, 3);
    call->SetSharing(true);
    // The first rate is from the encoder's creation, the second from SetBitrate on the same
    // encoder: sharing halves the rate without a new encoder.
    EXPECT_EQ(f.log.BitRates, (std::vector<int>{300'000, 150'000}));
    f.sent.clear();
    // Every 50 ms while sharing: pictures closer than 75 ms are dropped.
    for (int i = 0; i < 6; ++i)
        f.Deliver(640, 480, 50);
    // The last picture went at 1165 ms, so the one at 1248 passes with a gap of 83 ms. After it
    // 1348 and 1448 pass, and those between are only 50 ms behind.
    EXPECT_EQ(f.sent.size(), 3u);
    ASSERT_FALSE(f.sent.empty());
    // The encoder gets its time in milliseconds and the send callback in nanoseconds; both must be
    // the same instant, here 1448 ms.
    EXPECT_EQ(f.sent.back().first, "unit 640 " + QByteArray::number(f.sent.back().second / 1'000'000));
    call->RequestKeyFrame();
    EXPECT_EQ(f.log.KeyFrames, 1);
}

TEST(CameraCallSending, NewEncoderPerSizeAndOffDropsIt)
{
    CallFixture f;
    auto call = f.Make();
    // Sharing is set before there is an encoder, so the call has to remember it and create the
    // encoders at the lower rate.
    call->SetSharing(true);
    ASSERT_TRUE(call->SetCamera(true));
    f.Deliver(640, 480, 100);
    f.Deliver(640, 480, 100);
    f.Deliver(640, 360, 100);
    EXPECT_EQ(f.log.Sizes, (std::vector<std::pair<int, int>>{{640, 480}, {640, 360}}));
    EXPECT_EQ(f.log.BitRates, (std::vector<int>{150'000, 150'000}));
    // The first encoder is disposed on the change from 480 to 360 rows; the two pictures of equal
    // size before it shared that encoder.
    EXPECT_EQ(f.log.Disposed, 1);
    EXPECT_FALSE(call->SetCamera(false));
    EXPECT_FALSE(call->CameraOn());
    EXPECT_EQ(f.cameras.back()->Disposals, 1);
    EXPECT_EQ(f.log.Disposed, 2);
    // A picture still coming from the closed camera is not encoded.
    f.Deliver(640, 360, 100);
    // The three pictures delivered while the camera was on. The 100 ms gap rules out pacing as the
    // reason the fourth is missing.
    EXPECT_EQ(f.log.Encoded, 3);
}

TEST(CameraCallSending, FaultsAreReportedAndDisposalIsFinal)
{
    CallFixture f;
    auto call = f.Make();
    ASSERT_TRUE(call->SetCamera(true));
    // Plays a device that fails while running: the fault goes to the Faulted event with its
    // message unchanged, and the camera stays switched on.
    f.cameras.back()->OnFault(std::make_exception_ptr(
        CameraUnavailableException(CameraProblem::NoCamera, QStringLiteral("VIDIOC_DQBUF : erreur 19"))));
    // A short picture fails in the preview conversion; the next one goes through.
    f.Deliver(640, 480, 100, 1);
    f.Deliver(640, 480, 100);
    ASSERT_EQ(f.faults.size(), 2u);
    EXPECT_EQ(f.faults[0], "VIDIOC_DQBUF : erreur 19");
    // The short picture was reported and not sent. It does not stop the call, so the whole one
    // after it goes out.
    EXPECT_EQ(f.sent.size(), 1u);
    EXPECT_TRUE(call->CameraOn());
    call->Dispose();
    EXPECT_EQ(f.cameras.back()->Disposals, 1);
    // Once disposed the call refuses to switch on. The camera count below confirms that it did not
    // even open one.
    EXPECT_FALSE(call->SetCamera(true));
    call->Dispose();
    EXPECT_EQ(f.cameras.size(), 1u);
    // The send callback and the key-frame request are both required: an empty function for either
    // is rejected in the constructor.
    EXPECT_THROW(CameraCall(CameraCall::Send(), [] {}), std::invalid_argument);
    EXPECT_THROW(CameraCall([](const QByteArray&, std::chrono::nanoseconds) {}, {}), std::invalid_argument);
}

TEST(CameraCallSending, RealEncoderSendsAnnexBUnits)
{
    QTemporaryDir cache;
    OpenH264Library::ResetForTest();
    // Keeps the usual library names but points the cache at a temporary directory, so the test
    // does not depend on what an earlier run left there.
    OpenH264Library::SetCandidatesForTest(OpenH264Library::CandidateNames(), cache.path());
    if (!OpenH264Library::TryEnsureLoaded())
        GTEST_SKIP() << "no OpenH264 on this machine";
    std::int64_t now = 0;
    std::vector<QByteArray> sent;
    auto camera = std::make_shared<CameraSlot>();
    CameraCall call([&](const QByteArray& unit, std::chrono::nanoseconds) { sent.push_back(unit); }, [] {},
                    {},
                    [&](CameraFrameHandler onFrame) {
                        camera->OnFrame = std::move(onFrame);
                        return std::make_unique<HandCamera>(camera);
                    },
                    {}, {}, [&] { return now; });
    ASSERT_TRUE(call.SetCamera(true));
    std::vector<std::uint8_t> picture(640 * 360 * 3 / 2, 90);
    for (int i = 0; i < 5; ++i) {
        // 70 ms is beyond the 50 ms gap, so pacing drops none of the five pictures.
        now += 70'000'000;
        picture[static_cast<std::size_t>(i) * 1000] = 250;
        camera->OnFrame(CameraFrame{640, 360, CameraPixelFormat::I420, picture.data(), picture.size()});
    }
    ASSERT_FALSE(sent.empty());
    // The length is given because the start code begins with zero bytes, at which a plain C string
    // would end.
    EXPECT_TRUE(sent.front().startsWith(QByteArray("\0\0\0\1", 4)));
    call.Dispose();
}

namespace {

// The system cameras a preference-following call opens, from any thread. The opening of one number and
// the first disposal of another can be held until the test lets them go.
struct HeldCameras {
    // Outlives its camera, so a test can still ask how often the camera was disposed and whether
    // that was finished when it was destroyed.
    struct Slot {
        int Disposals = 0;
        bool Destroyed = false;
        bool DestroyedWhileDisposing = false;
        bool InsideDispose = false;
    };

    class Camera final : public ICameraCapture {
    public:
        Camera(HeldCameras& owner, int number) : owner_(owner), number_(number) {}
        ~Camera() override
        {
            std::lock_guard lock(owner_.Lock);
            Slot& slot = owner_.Slots[static_cast<std::size_t>(number_)];
            // Dispose gives up the lock while it is held back, so a destructor running meanwhile
            // gets in here and finds InsideDispose still set. That is how a camera freed too early
            // is noticed.
            slot.DestroyedWhileDisposing = slot.InsideDispose;
            slot.Destroyed = true;
            owner_.Changed.notify_all();
        }
        void SetFaulted(CameraFaultHandler) override {}
        void Dispose() override
        {
            std::unique_lock lock(owner_.Lock);
            Slot& slot = owner_.Slots[static_cast<std::size_t>(number_)];
            // The count rises on every call, but only the first one can be held. A second disposal
            // from another thread passes straight through.
            const bool hold = ++slot.Disposals == 1 && owner_.HoldDisposalOf == number_;
            owner_.Changed.notify_all();
            if (!hold)
                return;
            slot.InsideDispose = true;
            owner_.Changed.wait(lock, [&] { return owner_.HoldDisposalOf != number_; });
            owner_.Slots[static_cast<std::size_t>(number_)].InsideDispose = false;
        }

    private:
        HeldCameras& owner_;
        const int number_;
    };

    std::mutex Lock;
    std::condition_variable Changed;
    // Dispose keeps a reference to its slot while it waits without the lock, and another camera
    // may be added in that time. The 16 reserved places keep that reference valid; more than 16
    // openings in one test would break this.
    std::vector<Slot> Slots; // reserved: a camera's slot never moves
    std::vector<std::thread::id> OpenedOn;
    int HoldOpeningOf = -1;
    int HoldDisposalOf = -1;
    bool OpeningHeld = false;

    HeldCameras()
    {
        Slots.reserve(16);
        // Cameras are numbered from 0 in the order they are opened. The slot is added before the
        // wait, so a held camera already counts in Slots although no Camera object exists yet.
        CameraCall::SetSystemCameraForTest([this](CameraFrameHandler) -> std::unique_ptr<ICameraCapture> {
            std::unique_lock lock(Lock);
            const int number = static_cast<int>(Slots.size());
            Slots.emplace_back();
            OpenedOn.push_back(std::this_thread::get_id());
            OpeningHeld = HoldOpeningOf == number;
            Changed.notify_all();
            Changed.wait(lock, [&] { return HoldOpeningOf != number; });
            OpeningHeld = false;
            return std::make_unique<Camera>(*this, number);
        });
    }
    ~HeldCameras()
    {
        // The opener captures this object and is set process-wide, so it has to be taken out
        // before the object goes; the preference is set back as well for the tests that follow.
        CameraCall::SetSystemCameraForTest({});
        Cameras::Prefer(QString());
    }

    // Evaluates the condition under Lock at each poll, so it may read the slots freely but must
    // not take Lock itself.
    template <typename Condition> bool Holds(Condition condition)
    {
        return Kestova::Testing::WaitUntil([&] {
            std::lock_guard lock(Lock);
            return condition();
        });
    }
    void Release()
    {
        // Lets both holds go at once. The waiting threads test the numbers under the same lock, so
        // they cannot miss the change.
        std::lock_guard lock(Lock);
        HoldOpeningOf = -1;
        HoldDisposalOf = -1;
        Changed.notify_all();
    }
};

// A call on the system camera, switched on, then moved to another camera: the switch runs on its own.
std::unique_ptr<CameraCall> SwitchingCall()
{
    auto call = std::make_unique<CameraCall>([](const QByteArray&, std::chrono::nanoseconds) {}, [] {});
    // Opens camera 0; the preference change below then makes the call open camera 1. A hold has to
    // be set before this function is called, or the switch may already be past it.
    EXPECT_TRUE(call->SetCamera(true));
    Cameras::Prefer(QStringLiteral("/dev/v4l/by-id/second"));
    return call;
}

} // namespace

// The options page raises the preference change on the UI thread: a second choice while the first switch
// still opens its camera returns at once, and the call then switches to the latest choice.
TEST(CameraCallSwitching, ASecondChoiceDuringASwitchDoesNotWait)
{
    HeldCameras cameras;
    // Camera 0 opens freely, and the switch then stops inside the opening of camera 1.
    cameras.HoldOpeningOf = 1;
    auto call = SwitchingCall();
    ASSERT_TRUE(cameras.Holds([&] { return cameras.OpeningHeld; }));
    auto second =
        std::async(std::launch::async, [] { Cameras::Prefer(QStringLiteral("/dev/v4l/by-id/third")); });
    // Measured before the release, as that is the point of the test: Prefer has to return while
    // the opening is still held. The release follows before the result is checked, so a failure is
    // reported instead of hanging.
    const bool returned = second.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    cameras.Release();
    EXPECT_TRUE(returned) << "the second choice waited for the switch in progress";
    second.wait();
    // The second switch is done once it has dropped the camera of the first.
    ASSERT_TRUE(cameras.Holds([&] { return cameras.Slots.size() == 3 && cameras.Slots[1].Destroyed; }));
    EXPECT_TRUE(call->CameraOn());
    {
        std::lock_guard lock(cameras.Lock);
        // The switch opens its camera on a thread other than the one that changed the preference,
        // which is what keeps that caller from waiting.
        EXPECT_NE(cameras.OpenedOn[1], std::this_thread::get_id());
        EXPECT_TRUE(cameras.Slots[0].Destroyed);
        EXPECT_FALSE(cameras.Slots[2].Destroyed);
        EXPECT_EQ(cameras.Slots[2].Disposals, 0);
    }
    call->Dispose();
    // Declared after the call and so destroyed before it. The lock is free again when the call's
    // destructor runs, which matters because the camera's destructor takes it too.
    std::lock_guard lock(cameras.Lock);
    EXPECT_EQ(cameras.Slots[2].Disposals, 1);
}

// Switching the camera off while a switch disposes the old one: the old camera lives until the switch is
// done with it, and the camera the switch opens is dropped.
TEST(CameraCallSwitching, SwitchingOffDuringASwitchKeepsTheOldCameraAlive)
{
    HeldCameras cameras;
    // The switch stops inside the disposal of the first camera, and the switching off below falls
    // into that moment.
    cameras.HoldDisposalOf = 0;
    auto call = SwitchingCall();
    ASSERT_TRUE(cameras.Holds([&] { return cameras.Slots[0].InsideDispose; }));
    EXPECT_FALSE(call->SetCamera(false));
    {
        std::lock_guard lock(cameras.Lock);
        EXPECT_FALSE(cameras.Slots[0].Destroyed) << "freed while the switch still disposes it";
    }
    cameras.Release();
    // The switch still opens camera 1 after the release, finds the call switched off and drops it
    // again, disposed exactly once.
    ASSERT_TRUE(cameras.Holds([&] { return cameras.Slots.size() == 2 && cameras.Slots[1].Destroyed; }));
    EXPECT_FALSE(call->CameraOn());
    call->Dispose();
    std::lock_guard lock(cameras.Lock);
    EXPECT_TRUE(cameras.Slots[0].Destroyed);
    EXPECT_FALSE(cameras.Slots[0].DestroyedWhileDisposing);
    EXPECT_EQ(cameras.Slots[1].Disposals, 1);
}

namespace {

// Access units from the system's OpenH264: an IDR picture with its parameter sets, then P pictures.
std::vector<QByteArray> Stream(int width, int height, int count)
{
    OpenH264Encoder encoder(width, height, 300'000, 15, true);
    std::vector<QByteArray> units;
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * height * 3 / 2, 80);
    // The encoder may return no bytes for a picture, so up to ten times as many are offered as
    // units are wanted. Fewer can still come back, which is why callers that index the result
    // check its size.
    for (int i = 0; static_cast<int>(units.size()) < count && i < 10 * count; ++i) {
        // Changes every 97th byte in the first third of the buffer, the upper half of the luma
        // plane, so that successive pictures differ. The cast wraps the values at 256.
        for (std::size_t p = 0; p < picture.size() / 3; p += 97)
            picture[p] = static_cast<std::uint8_t>(p + i * 7);
        auto result = encoder.Encode(picture.data(), picture.size(), i * 66);
        if (!result.Bytes.isEmpty())
            units.push_back(result.Bytes);
    }
    return units;
}

// A decoder that counts what reaches it, and can be held inside a decode.
struct DecoderLog {
    std::mutex Lock;
    std::condition_variable Changed;
    std::vector<QByteArray> Decoded;
    bool Hold = false;
    bool Inside = false;

    bool WaitFor(const QByteArray& unit, std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        std::unique_lock lock(Lock);
        // Looks only at the latest unit, so it suits waiting for the last one sent; a unit already
        // followed by another is not found.
        return Changed.wait_for(lock, limit, [&] { return !Decoded.empty() && Decoded.back() == unit; });
    }
};

class CountingDecoder final : public IH264Decoder {
public:
    explicit CountingDecoder(DecoderLog& log) : log_(log) {}
    int Decode(std::span<const std::uint8_t> data, bool, const RentBuffer&, const ImageSink&) override
    {
        // Reports that it is inside before it waits, and records the unit only after the hold
        // ends. The bytes are copied, since the span is only lent for the call, and no image is
        // ever passed on.
        std::unique_lock lock(log_.Lock);
        log_.Inside = true;
        log_.Changed.notify_all();
        log_.Changed.wait(lock, [&] { return !log_.Hold; });
        log_.Inside = false;
        log_.Decoded.emplace_back(reinterpret_cast<const char*>(data.data()),
                                  static_cast<qsizetype>(data.size()));
        log_.Changed.notify_all();
        return 0;
    }
    std::string Name() const override { return "counting"; }
    std::string LatencyNote() const override { return {}; }
    void Dispose() override {}

private:
    DecoderLog& log_;
};

// Wires a call for receiving alone. The opener throws, so a test that touched the camera would not
// go unnoticed, and the counter and clock are atomic because the call may use them from its own
// threads.
struct ReceiveFixture {
    std::atomic<int> keyFrameRequests{0};
    std::atomic<std::int64_t> now{1'000'000'000};
    DecoderLog log;

    std::unique_ptr<CameraCall> Make()
    {
        return std::make_unique<CameraCall>([](const QByteArray&, std::chrono::nanoseconds) {},
                                            [this] { ++keyFrameRequests; }, CameraCallEvents{},
                                            [](CameraFrameHandler) -> std::unique_ptr<ICameraCapture> {
                                                throw std::logic_error("no camera");
                                            },
                                            CameraCall::CreateEncoder(),
                                            [this] { return std::make_unique<CountingDecoder>(log); },
                                            [this] { return now.load(); });
    }
};

class CameraCallReceiving : public ::testing::Test {
protected:
    void SetUp() override
    {
        OpenH264Library::ResetForTest();
        OpenH264Library::SetCandidatesForTest(OpenH264Library::CandidateNames(), cache_.path());
        if (!OpenH264Library::TryEnsureLoaded())
            GTEST_SKIP() << "no OpenH264 on this machine";
    }
    QTemporaryDir cache_;
};

} // namespace

// Units 1 to 3 are P pictures, useless without the IDR picture before them. Receive still returns
// true for them: false means the call is disposed, not that a unit was dropped.
TEST_F(CameraCallReceiving, WaitsForAnIdrPictureAskingOnceASecond)
{
    const auto units = Stream(320, 240, 6);
    ASSERT_EQ(units.size(), 6u);
    ReceiveFixture f;
    auto call = f.Make();
    // Before the first IDR picture everything is dropped, with one key-frame request a second.
    EXPECT_TRUE(call->Receive(units[1]));
    EXPECT_TRUE(call->Receive(units[2]));
    // The first request has to be counted before the clock moves, so that it belongs to the first
    // second. Two dropped units at the same clock time give one request, and unit 3 a second later
    // gives the other.
    ASSERT_TRUE(Kestova::Testing::WaitUntil([&] { return f.keyFrameRequests > 0; }));
    ASSERT_EQ(f.keyFrameRequests, 1);
    f.now += 1'000'000'000;
    EXPECT_TRUE(call->Receive(units[3]));
    for (const auto& unit : units)
        EXPECT_TRUE(call->Receive(unit));
    ASSERT_TRUE(f.log.WaitFor(units.back()));
    EXPECT_EQ(f.log.Decoded, units);
    EXPECT_EQ(f.keyFrameRequests, 2);
    call->Dispose();
    EXPECT_FALSE(call->Receive(units[0]));
}

// A Qt message handler is a plain function pointer and cannot capture, so the lambda reaches the
// test's list through this pointer, guarded by traceLock.
static QStringList* traceLines = nullptr;
static std::mutex traceLock;

TEST_F(CameraCallReceiving, TooLargeAnnouncedSizeIsDroppedSilentlyWithOneTraceLine)
{
    const auto large = Stream(1920, 1080, 2);
    const auto small = Stream(320, 240, 2);
    QStringList lines;
    {
        std::lock_guard lock(traceLock);
        traceLines = &lines;
    }
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
            std::lock_guard lock(traceLock);
            if (traceLines && m.contains(u"taille annoncée"))
                traceLines->append(m);
        });
    ReceiveFixture f;
    auto call = f.Make();
    // Every key picture of the large stream announces its size again: one line for all of them.
    for (int round = 0; round < 3; ++round)
        for (const auto& unit : large)
            call->Receive(unit);
    for (const auto& unit : small)
        call->Receive(unit);
    ASSERT_TRUE(f.log.WaitFor(small.back()));
    qInstallMessageHandler(previous);
    // None of the six large units reached the decoder, and no key frame was requested: another one
    // would announce the same size.
    EXPECT_EQ(f.log.Decoded, small);
    EXPECT_EQ(f.keyFrameRequests, 0);
    std::lock_guard lock(traceLock);
    traceLines = nullptr;
    EXPECT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
}

TEST_F(CameraCallReceiving, FullQueueDropsAndWaitsForTheNextIdr)
{
    const auto units = Stream(320, 240, 40);
    ASSERT_EQ(units.size(), 40u);
    ReceiveFixture f;
    // Set before the first unit arrives, so the decoder stops inside unit 0 and everything after
    // it piles up in the queue.
    f.log.Hold = true;
    auto call = f.Make();
    call->Receive(units[0]);
    {
        std::unique_lock lock(f.log.Lock);
        ASSERT_TRUE(f.log.Changed.wait_for(lock, std::chrono::seconds(60), [&] { return f.log.Inside; }));
    }
    // 30 wait; the 31st is dropped.
    for (int i = 1; i <= 31; ++i)
        EXPECT_TRUE(call->Receive(units[static_cast<std::size_t>(i)]));
    {
        std::lock_guard lock(f.log.Lock);
        f.log.Hold = false;
        f.log.Changed.notify_all();
    }
    // The other size gives this IDR picture bytes of its own, so finding it in the log cannot be a
    // match with unit 0.
    const auto restart = Stream(352, 288, 1);
    // Until the decode task runs again and skips the backlog, the queue is still full and drops what comes:
    // the fresh IDR is offered until it is decoded, as a sender answering the key-frame request would.
    ASSERT_TRUE(Kestova::Testing::WaitUntil([&] {
        call->Receive(restart[0]);
        std::lock_guard lock(f.log.Lock);
        return std::find(f.log.Decoded.begin(), f.log.Decoded.end(), restart[0]) != f.log.Decoded.end();
    }));
    // Only the picture being decoded and the fresh IDR: the queued ones follow a lost picture.
    std::lock_guard lock(f.log.Lock);
    // At least two and not exactly two, because the IDR picture is offered repeatedly and may be
    // decoded more than once.
    ASSERT_GE(f.log.Decoded.size(), 2u);
    EXPECT_EQ(f.log.Decoded[0], units[0]);
    EXPECT_EQ(f.log.Decoded[1], restart[0]);
    EXPECT_GE(f.keyFrameRequests, 1);
}

TEST_F(CameraCallReceiving, AResetDropsTheDecoderAndWaitsForTheNextIdr)
{
    const auto units = Stream(320, 240, 4);
    ASSERT_EQ(units.size(), 4u);
    ReceiveFixture f;
    std::atomic<int> decoders{0};
    auto call = std::make_unique<CameraCall>(
        [](const QByteArray&, std::chrono::nanoseconds) {}, [&f] { ++f.keyFrameRequests; },
        CameraCallEvents{},
        [](CameraFrameHandler) -> std::unique_ptr<ICameraCapture> { throw std::logic_error("no camera"); },
        CameraCall::CreateEncoder(),
        [&] {
            // Counts the decoders made, which the fixture's own Make does not; a reset must lead
            // to a second one.
            ++decoders;
            return std::make_unique<CountingDecoder>(f.log);
        },
        [&f] { return f.now.load(); });
    call->Receive(units[0]);
    call->Receive(units[1]);
    ASSERT_TRUE(f.log.WaitFor(units[1]));
    // The remote camera went off and on again: its next pictures carry on where it stopped, without a key
    // frame, and are dropped until one comes.
    call->ResetRemote();
    call->Receive(units[2]);
    call->Receive(units[3]);
    call->Receive(units[0]);
    // The log ended with unit 1 before the reset, so this cannot be satisfied by the first
    // decoding of unit 0.
    ASSERT_TRUE(f.log.WaitFor(units[0]));
    std::lock_guard lock(f.log.Lock);
    EXPECT_EQ(f.log.Decoded, (std::vector<QByteArray>{units[0], units[1], units[0]}));
    EXPECT_EQ(decoders.load(), 2);
    // Units 2 and 3 were both dropped, but the clock stands still, so the limit of one request a
    // second leaves a single one.
    EXPECT_EQ(f.keyFrameRequests, 1);
}
