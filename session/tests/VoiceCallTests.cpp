#include "core/Errors.h"
#include "session/DeviceSwitch.h"
#include "session/VoiceCall.h"

#include "media/audio/AudioErrors.h"
#include "media/audio/OpusAudioEncoder.h"
#include "media/audio/PulseAudioMicrophone.h"
#include "media/audio/PulseAudioPlayer.h"
#include "media/audio/PulseSimple.h"

#include <gtest/gtest.h>

#include <QSemaphore>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace Tarnivex::Session;
using namespace Tarnivex::Media;

namespace {

// Blocks the calling thread until the task ends; an exception stored in the future is rethrown
// here and fails the test.
template <typename T> T Result(QFuture<T> future)
{
    future.waitForFinished();
    return future.result();
}

// A device that records what it was asked; the first switch may be held until the test lets it go.
struct Device {
    // Guards Applied, which the switch's task writes while the test thread reads it.
    std::mutex Mutex;
    std::vector<bool> Applied;
    QSemaphore Hold{0};
    bool HoldFirst = false;
    bool Refuse = false; // a device that will not turn on

    // The returned function keeps a pointer to this device, so the device must be declared before
    // the switch that uses it. Its result is the state reached: with Refuse set it is false even
    // when true was wanted.
    DeviceSwitch::Apply Apply()
    {
        return [this](bool wanted) {
            bool first = false;
            {
                std::lock_guard lock(Mutex);
                first = Applied.empty();
                Applied.push_back(wanted);
            }
            // Waits outside the lock above. Holding the mutex here would block the test's polling
            // of Applied, and the release would never come.
            if (first && HoldFirst)
                Hold.acquire();
            return Refuse ? false : wanted;
        };
    }
};

} // namespace

TEST(DeviceSwitchTest, TheLastWishWinsForEverySwitchStillQueued)
{
    Device device;
    device.HoldFirst = true;
    DeviceSwitch sw(device.Apply());
    auto busy = sw.SetAsync(true); // being applied, held
    // The first switch must have read its wish before the next ones are made; otherwise it could
    // already see the later "off" and record false instead of true.
    while (true) {
        std::lock_guard lock(device.Mutex);
        if (!device.Applied.empty())
            break;
    }
    // Queued behind the held switch, this one runs when the wish is already off, so it applies
    // false and its own future gives false.
    auto on = sw.SetAsync(true);
    auto off = sw.SetAsync(false);
    device.Hold.release();
    EXPECT_TRUE(Result(busy));
    EXPECT_FALSE(Result(on));
    EXPECT_FALSE(Result(off));
    EXPECT_EQ(device.Applied, (std::vector<bool>{true, false, false}));
    EXPECT_FALSE(sw.Wanted());
}

TEST(DeviceSwitchTest, ADeviceThatStaysOffTakesTheWishBackAndAFailureOfApplyFailsTheTask)
{
    Device device;
    // Applying true comes back false, and the switch then drops the wish to match the device.
    device.Refuse = true;
    DeviceSwitch sw(device.Apply());
    EXPECT_FALSE(Result(sw.SetAsync(true)));
    EXPECT_FALSE(sw.Wanted());

    DeviceSwitch failing(
        [](bool) -> bool { throw Tarnivex::Core::InvalidOperationError("Micro indisponible : test."); });
    auto task = failing.SetAsync(true);
    EXPECT_THROW(task.waitForFinished(), Tarnivex::Core::InvalidOperationError);
    EXPECT_TRUE(failing.Wanted()); // the wish stays as it was
}

TEST(DeviceSwitchTest, AFailingDeviceIsSwitchedOffAndReportedOnce)
{
    Device device;
    DeviceSwitch sw(device.Apply());
    EXPECT_FALSE(sw.Fail()); // meant to be off: not reported
    EXPECT_TRUE(Result(sw.SetAsync(true)));
    // The first failure while on clears the wish and queues a switch-off; the second call finds
    // the wish already off and reports nothing.
    EXPECT_TRUE(sw.Fail());
    EXPECT_FALSE(sw.Fail());
    EXPECT_FALSE(sw.Wanted());
    // The switch-off that Fail queued runs after the switch-on.
    EXPECT_FALSE(Result(sw.SetAsync(false)));
    std::lock_guard lock(device.Mutex);
    // One entry per task: true from the switch-on, false from Fail, false from the last SetAsync.
    EXPECT_EQ(device.Applied, (std::vector<bool>{true, false, false}));
}

TEST(DeviceSwitchTest, DescribesMicrophoneFailures)
{
    // A message that already says the microphone is unavailable is kept and only gets the ending;
    // the others are wrapped in parentheses. The type does not decide it, since the last case
    // below throws the same type as this one.
    const auto missing = std::make_exception_ptr(Tarnivex::Core::InvalidOperationError(
        "Micro indisponible : PulseAudio (ou PipeWire) absent de ce poste."));
    EXPECT_EQ(DeviceSwitch::DescribeMicrophone(missing).toStdString(),
              "Micro indisponible : PulseAudio (ou PipeWire) absent de ce poste. Microphone off.");
    const auto lost =
        std::make_exception_ptr(AudioIoError("Capture du son interrompue (Connection terminated)."));
    EXPECT_EQ(
        DeviceSwitch::DescribeMicrophone(lost).toStdString(),
        "Microphone unavailable (Capture du son interrompue (Connection terminated).). Microphone off.");
    const auto other =
        std::make_exception_ptr(Tarnivex::Core::InvalidOperationError("Encodage Opus impossible (x)."));
    EXPECT_EQ(DeviceSwitch::DescribeMicrophone(other).toStdString(),
              "Microphone unavailable (Encodage Opus impossible (x).). Microphone off.");
    try {
        (void)DeviceSwitch::DescribeMicrophone(nullptr);
        FAIL() << "no error";
    } catch (const Tarnivex::Core::ArgumentError& e) {
        EXPECT_EQ(e.Parameter(), "exception");
    }
}

namespace {

// Streams over a binding whose library is absent, counted.
struct AbsentStreams {
    // The streams receive the address of this binding, so it has to outlive the call that owns
    // them.
    PulseSimple Absent{"libpulse-simple-absent.so.0"};
    std::atomic<int> Microphones{0}, Players{0};

    VoiceCall::Streams Make()
    {
        // Counted before creation, so an attempt that fails counts too.
        return {[this](PulseAudioCapture::FrameSender sender, AudioFaultHandler faulted) {
                    ++Microphones;
                    return PulseAudioMicrophone::Create(std::move(sender), std::move(faulted), &Absent);
                },
                [this](std::shared_ptr<PlaybackBuffer> buffer, AudioFaultHandler faulted) {
                    ++Players;
                    return std::make_unique<PulseAudioPlayer>(std::move(buffer), std::move(faulted), &Absent);
                }};
    }
};

struct Reports {
    std::mutex Mutex;
    std::vector<std::string> Faulted, Microphone;
    std::atomic<int> Total{0};

    void Watch(VoiceCall& call)
    {
        call.OnFaulted([this](const std::exception_ptr& e) { Add(Faulted, e); });
        call.OnMicrophoneFaulted([this](const std::exception_ptr& e) { Add(Microphone, e); });
    }
    // The text of an exception_ptr can only be reached by rethrowing it. Total rises after the
    // message is stored, so a waiter that sees the count finds the entry.
    void Add(std::vector<std::string>& into, const std::exception_ptr& e)
    {
        std::lock_guard lock(Mutex);
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& error) {
            into.push_back(error.what());
        }
        ++Total;
    }
    // Counts both events together: one microphone failure reported through both makes 2. Gives up
    // after 30 seconds.
    bool WaitFor(int count)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Total < count && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return Total >= count;
    }
};

std::vector<std::uint8_t> OnePacket()
{
    OpusAudioEncoder encoder(32'000, PulseAudioMicrophone::ApplicationVoip);
    // 1,920 values are 960 samples for each of two channels, which is why the offsets in the tests
    // advance by 960 per packet.
    return encoder.Encode(std::vector<float>(1'920, 0.25f));
}

} // namespace

TEST(VoiceCallTest, MicrophoneWithoutTheSoundLibraryFaultsOnceThroughBothEvents)
{
    AbsentStreams streams;
    VoiceCall call([](auto, auto) {}, streams.Make());
    Reports reports;
    reports.Watch(call);
    EXPECT_TRUE(call.SetMicrophone(true));
    // Asking again while on must not create a second microphone.
    EXPECT_TRUE(call.SetMicrophone(true));
    ASSERT_TRUE(reports.WaitFor(2));
    EXPECT_EQ(streams.Microphones, 1);
    call.Dispose();
    std::lock_guard lock(reports.Mutex);
    const std::vector<std::string> expected{
        "Micro indisponible : PulseAudio (ou PipeWire) absent de ce poste."};
    EXPECT_EQ(reports.Faulted, expected);
    EXPECT_EQ(reports.Microphone, expected);
}

TEST(VoiceCallTest, PlaybackStartsWithTheFirstFrameAndNothingHappensAfterDisposal)
{
    AbsentStreams streams;
    VoiceCall call([](auto, auto) {}, streams.Make());
    Reports reports;
    reports.Watch(call);
    const auto packet = OnePacket();
    call.Receive(packet, 0);
    call.Receive(packet, 960);
    // Checked without waiting: the player is made inside Receive, and the second frame reuses it.
    EXPECT_EQ(streams.Players, 1);
    ASSERT_TRUE(reports.WaitFor(1));
    {
        std::lock_guard lock(reports.Mutex);
        EXPECT_EQ(reports.Faulted.at(0), "Son indisponible : PulseAudio (ou PipeWire) absent de ce poste.");
        EXPECT_TRUE(reports.Microphone.empty());
    }
    const std::vector<std::uint8_t> garbage{0xFF, 0xFF, 0xFF};
    call.Receive(garbage, 1'920); // rejected by the decoder: no samples, the call goes on

    call.Dispose();
    call.Dispose();
    // A disposed call ignores frames and refuses the microphone, so both counts below stay as they
    // were.
    call.Receive(packet, 2'880);
    EXPECT_FALSE(call.SetMicrophone(true));
    EXPECT_EQ(streams.Players, 1);
    EXPECT_EQ(streams.Microphones, 0);
}

TEST(VoiceCallTest, APlayerThatCannotBeMadeIsTriedAgainOnTheNextFrame)
{
    // The first player fails as the sound thread may fail to start; the next frame must try again
    // instead of decoding into a buffer that nothing plays.
    AbsentStreams absent;
    std::atomic<int> attempts{0};
    VoiceCall::Streams streams = absent.Make();
    streams.Player = [&](std::shared_ptr<PlaybackBuffer> buffer,
                         AudioFaultHandler faulted) -> std::unique_ptr<IAudioPlayer> {
        // The exception must stay inside Receive, since the test calls it unguarded.
        if (attempts.fetch_add(1) == 0)
            throw Tarnivex::Core::InvalidOperationError("Le fil du son n'a pas démarré.");
        return std::make_unique<PulseAudioPlayer>(std::move(buffer), std::move(faulted), &absent.Absent);
    };
    VoiceCall call([](auto, auto) {}, std::move(streams));
    const auto packet = OnePacket();
    call.Receive(packet, 0);
    EXPECT_EQ(attempts, 1);
    call.Receive(packet, 960);
    EXPECT_EQ(attempts, 2);
    // The second attempt gave a player, so this frame asks for no other.
    call.Receive(packet, 1'920);
    EXPECT_EQ(attempts, 2);
    call.Dispose();
}

TEST(VoiceCallTest, NullSendIsAnArgumentError)
{
    try {
        VoiceCall call(nullptr);
        FAIL() << "no error";
    } catch (const Tarnivex::Core::ArgumentError& e) {
        EXPECT_EQ(e.Parameter(), "send");
    }
}

namespace {

// Two ends of a voice track joined in memory: what one sends, the other receives.
class LoopbackTrack final : public IVoiceTrack {
public:
    bool Open = true;
    std::vector<std::uint32_t> SentOffsets;
    LoopbackTrack* Other = nullptr;

    bool SendVoice(std::span<const std::uint8_t> frame, std::uint32_t offset) override
    {
        if (!Open)
            return false;
        SentOffsets.push_back(offset);
        // Delivery happens inside the sender's call, so the receiver may use the span only until
        // its handler returns. Without a peer or handler the frame is lost, yet the send still
        // succeeds.
        if (Other && Other->handler_)
            Other->handler_(frame, offset);
        return true;
    }
    void OnVoiceReceived(VoiceHandler handler) override { handler_ = std::move(handler); }

private:
    VoiceHandler handler_;
};

} // namespace

TEST(VoiceCallTest, OverATrackReceivedFramesPlay)
{
    AbsentStreams streams;
    LoopbackTrack remote, local;
    // Joined one way only: frames go from remote to the handler the call set on local.
    remote.Other = &local;
    auto call = VoiceCall::OverTrack(local, streams.Make());
    const auto packet = OnePacket();
    remote.SendVoice(packet, 0);
    EXPECT_EQ(streams.Players, 1);
    call.reset(); // the track outlives the call: later frames reach nothing
    remote.SendVoice(packet, 960);
    EXPECT_EQ(streams.Players, 1);
}
