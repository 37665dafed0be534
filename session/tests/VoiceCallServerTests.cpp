// The voice call against the test services' PulseAudio: the technician's voice from the default input out
// through the track, and the end user's frames played on the default output.
#include "SoundServerTools.h"

#include "session/VoiceCall.h"

#include "media/audio/OpusAudioEncoder.h"
#include "media/audio/PulseAudioMicrophone.h"

using namespace Tarnivex::Session;
using namespace Tarnivex::Media;
using namespace Kestova::Testing;
using namespace Kestova::Testing::Media;
using namespace std::chrono_literals;

namespace {

// The technician's side of a voice track: keeps what was sent.
class RecordingTrack final : public IVoiceTrack {
public:
    Sent Frames;
    VoiceHandler Received;

    bool SendVoice(std::span<const std::uint8_t> frame, std::uint32_t offset) override
    {
        Frames.Sender()(frame, offset);
        return true;
    }
    void OnVoiceReceived(VoiceHandler handler) override { Received = std::move(handler); }
};

class VoiceCallServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!SoundServerPresent())
            GTEST_SKIP() << "no sound server (run under scripts/with-services.sh)";
        RestoreNullSink();
    }
};

} // namespace

TEST_F(VoiceCallServerTest, TheMicrophoneGoesOutOnTheTrackOnlyWhileOn)
{
    RecordingTrack track;
    auto call = VoiceCall::OverTrack(track);
    Faults faults;
    call->OnFaulted(faults.Handler());
    SinkPlayer pacat(Channel(Tone(600.0, 0.4f, 48'000 * 30, 1), 1, 0));
    ASSERT_TRUE(call->SetMicrophone(true));
    ASSERT_TRUE(WaitUntil([&] { return track.Frames.Count() >= 40; }));
    EXPECT_FALSE(call->SetMicrophone(false)); // stops the capture before it returns
    const auto frames = track.Frames.Copy();
    for (std::size_t i = 1; i < frames.size(); ++i)
        ASSERT_GE(std::uint32_t(frames[i].Position - frames[i - 1].Position), 960u) << "at " << i;
    const std::vector<SentFrame> steady(frames.begin() + 5, frames.end());
    EXPECT_NEAR(ToneFrequency(DecodeLeft(steady), 960), 600.0, 5.0);
    EXPECT_EQ(track.Frames.Count(), frames.size()) << "a frame after the microphone went off";
    call->Dispose();
    EXPECT_EQ(faults.Count(), 0u);
}

TEST_F(VoiceCallServerTest, ReceivedFramesArePlayedOnTheDefaultOutput)
{
    RecordingTrack track;
    auto call = VoiceCall::OverTrack(track);
    Faults faults;
    call->OnFaulted(faults.Handler());
    MonitorRecorder monitor;

    // 1.5 s of the end user's voice, arriving at its own pace with RTP timestamps from an odd base.
    OpusAudioEncoder encoder(32'000, PulseAudioMicrophone::ApplicationVoip);
    std::thread remote([&] {
        const auto start = std::chrono::steady_clock::now();
        const std::uint32_t base = 0xFFFF'F000u; // wraps during the call
        for (int i = 0; i < 75; ++i) {
            std::this_thread::sleep_until(start + i * 20ms);
            const auto packet = encoder.Encode(Tone(750.0, 0.5f, 960, 2, std::size_t(i) * 960));
            track.Received(packet, base + std::uint32_t(i) * 960);
        }
    });
    const auto heard = Channel(monitor.Record(96'000), 2, 0);
    remote.join();
    const auto [from, to] = LoudestRun(heard, 0.1);
    EXPECT_GE(to - from, 48'000u) << "at least 1 s of the 1.5 s without a gap";
    EXPECT_NEAR(ToneFrequency(heard, from, to), 750.0, 5.0);
    EXPECT_NEAR(Rms(heard, from, to), 0.5 / std::sqrt(2.0), 0.07);
    call->Dispose();
    EXPECT_EQ(faults.Count(), 0u);
}
