// The engine against a real sound server: the test services' PulseAudio with its null sink "null" as the
// default output and the sink's monitor as the default input. What the player plays is heard on the monitor
// through parec; what pacat plays into the sink is what the microphone captures.
#include "SoundServerTools.h"

#include "media/audio/AudioPlayers.h"
#include "media/audio/PulseAudioPlayer.h"

using namespace Tarnivex::Media;
using namespace Kestova::Testing;
using namespace Kestova::Testing::Media;
using namespace std::chrono_literals;

namespace {

// Skips its tests where no sound server answers. The null sink is restored before and after each
// test, because some tests remove it. TearDown asks for the server again since GoogleTest runs it
// even when SetUp has skipped.
class AudioServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!SoundServerPresent())
            GTEST_SKIP() << "no sound server (run under scripts/with-services.sh)";
        RestoreNullSink();
    }
    void TearDown() override
    {
        if (SoundServerPresent())
            RestoreNullSink();
    }
};

} // namespace

TEST_F(AudioServerTest, PlayerPlaysTheBufferedToneOnTheDefaultOutputAtItsVolume)
{
    auto buffer = std::make_shared<PlaybackBuffer>();
    Faults faults;
    auto player = AudioPlayers::Create(buffer, faults.Handler());
    MonitorRecorder monitor;
    ToneFeeder feeder(buffer, 1'000.0, 0.5f);

    const auto full = Channel(monitor.Record(96'000), 2, 0); // 2 s
    // The run is the stretch of the recording above the threshold. Asking for 1 s out of the 2 s
    // recorded leaves room for the player to open its stream and for the buffer to prefill.
    const auto [from, to] = LoudestRun(full, 0.1);
    EXPECT_GE(to - from, 48'000u) << "the tone should play for at least 1 s without a gap";
    EXPECT_NEAR(ToneFrequency(full, from, to), 1'000.0, 5.0);
    EXPECT_NEAR(Rms(full, from, to), 0.5 / std::sqrt(2.0), 0.05);

    player->SetVolume(0.5f);
    // Recorded and thrown away: 0.5 s during which audio at the old volume may still come out.
    monitor.Record(24'000); // what was queued before the change
    const auto half = Channel(monitor.Record(48'000), 2, 0);
    const auto [hFrom, hTo] = LoudestRun(half, 0.05);
    EXPECT_GE(hTo - hFrom, 24'000u);
    // Half the volume halves the peak to 0.25, an RMS of about 0.177; the tolerance of 0.03 keeps
    // the old level of 0.354 well outside.
    EXPECT_NEAR(Rms(half, hFrom, hTo), 0.25 / std::sqrt(2.0), 0.03);
    EXPECT_NEAR(ToneFrequency(half, hFrom, hTo), 1'000.0, 5.0);

    player->Dispose();
    EXPECT_EQ(faults.Count(), 0u);
}

TEST_F(AudioServerTest, PlayerWritesSilenceWhileTheBufferPrefills)
{
    auto buffer = std::make_shared<PlaybackBuffer>();
    auto player = AudioPlayers::Create(buffer);
    MonitorRecorder monitor;
    // Less than the 60 ms start threshold: never played.
    const auto tone = Tone(1'000.0, 0.5f, 2'000, 2);
    buffer->Write(tone.data(), static_cast<std::int32_t>(tone.size()));
    // Wait for the player's stream to exist; otherwise the silence recorded below could just mean
    // that nothing had been opened yet.
    ASSERT_TRUE(WaitUntil([] { return StreamClient("sink-inputs", "Son de l'ordinateur du client") >= 0; }));
    const auto heard = Channel(monitor.Record(24'000), 2, 0);
    EXPECT_LT(Rms(heard), 1e-4);
    // The level shows silence and this shows its source: the player took nothing out of the
    // buffer.
    EXPECT_EQ(buffer->Stored(), 4'000);
}

TEST_F(AudioServerTest, MicrophoneSendsTheCapturedToneButNotTheSilence)
{
    Sent sent;
    Faults faults;
    auto microphone = AudioPlayers::CreateMicrophone(sent.Sender(), faults.Handler());
    ASSERT_TRUE(
        WaitUntil([] { return StreamClient("source-outputs", "Micro de la discussion vocale") >= 0; }));

    // 0.8 s of 700 Hz, 0.5 s of digital silence, 0.8 s of 700 Hz.
    auto burst = Channel(Tone(700.0, 0.4f, 38'400, 1), 1, 0);
    std::vector<float> file = burst;
    file.insert(file.end(), 24'000, 0.0f);
    // The offset counts the first burst and the pause, so the sine resumes where it would be had
    // it never stopped.
    const auto second = Channel(Tone(700.0, 0.4f, 38'400, 1, 38'400 + 24'000), 1, 0);
    file.insert(file.end(), second.begin(), second.end());
    SinkPlayer pacat(file);
    ASSERT_TRUE(pacat.WaitFinished());

    // Both bursts arrive: about 40 frames each, with a gap of positions for the silence between them.
    std::size_t gapAt = 0;
    ASSERT_TRUE(WaitUntil([&] {
        const auto frames = sent.Copy();
        for (std::size_t i = 1; i < frames.size(); ++i) {
            // Frames sent in a row are about 960 positions apart. A jump of 9,600, or 200 ms, is
            // far above that and still well below the 500 ms pause.
            if (frames[i].Position - frames[i - 1].Position >= 9'600) {
                gapAt = i;
                // 0.8 s is 40 frames; 30 after the gap are enough to say that the second burst
                // came through.
                return frames.size() - i >= 30;
            }
        }
        return false;
    })) << sent.Count()
        << " frames";
    microphone->Dispose();
    const auto frames = sent.Copy();
    for (std::size_t i = 1; i < frames.size(); ++i)
        ASSERT_GE(frames[i].Position - frames[i - 1].Position, 960) << "at " << i;
    EXPECT_GE(gapAt, 30u);
    // The bursts make about 80 frames. Sending the pause as well would add 25, giving 105 and
    // breaking the limit.
    EXPECT_LE(frames.size(), 100u) << "silence was sent";

    // Two frames are left out at each end, where a frame may be part tone and part silence.
    const std::vector<SentFrame> firstBurst(frames.begin() + 2, frames.begin() + gapAt - 2);
    const auto left = DecodeLeft(firstBurst);
    EXPECT_NEAR(ToneFrequency(left, 960), 700.0, 5.0);
    EXPECT_NEAR(Rms(left, 960), 0.4 / std::sqrt(2.0), 0.08);
    EXPECT_EQ(faults.Count(), 0u);
}

TEST_F(AudioServerTest, MicrophoneReportsALostStreamAndCapturesAgainOnceTheDeviceIsBack)
{
    Sent sent;
    Faults faults;
    auto microphone = AudioPlayers::CreateMicrophone(sent.Sender(), faults.Handler());
    auto pacat = std::make_unique<SinkPlayer>(Channel(Tone(500.0, 0.4f, 48'000 * 30, 1), 1, 0));
    ASSERT_TRUE(WaitUntil([&] { return sent.Count() >= 10; }));

    RemoveNullSink();
    // Two faults are needed: the first is the running stream breaking off, the second a reopen
    // that failed.
    ASSERT_TRUE(WaitUntil([&] { return faults.Count() >= 2; }));
    // rfind with position 0 tests the start of the text, so the detail in the brackets may vary.
    EXPECT_EQ(faults.At(0).rfind("Capture du son interrompue (", 0), 0u) << faults.At(0);
    // Each reopen while the device is gone fails on its own, 500 ms after the previous failure.
    EXPECT_EQ(faults.At(1).rfind("Ouverture du périphérique son impossible (", 0), 0u) << faults.At(1);

    RestoreNullSink();
    // The new player feeds the restored sink; assigning it also destroys the one started before
    // the sink was removed.
    pacat = std::make_unique<SinkPlayer>(Channel(Tone(500.0, 0.4f, 48'000 * 30, 1), 1, 0));
    const auto before = sent.Count();
    ASSERT_TRUE(WaitUntil([&] { return sent.Count() >= before + 10; })) << "no capture after the reopen";
    const auto faultsSeen = faults.Count();
    const auto frames = sent.Copy();
    // Starts two frames after those counted before the wait, so the measured tone comes from the
    // reopened stream. At least ten newer frames exist, so the range is not empty.
    const std::vector<SentFrame> after(frames.begin() + static_cast<std::ptrdiff_t>(before) + 2,
                                       frames.end());
    EXPECT_NEAR(ToneFrequency(DecodeLeft(after), 960), 500.0, 10.0);
    microphone->Dispose();
    EXPECT_EQ(faults.Count(), faultsSeen) << "a fault after the stream came back";
}

TEST_F(AudioServerTest, PlayerReportsALostStreamAndPlaysAgainOnceTheDeviceIsBack)
{
    auto buffer = std::make_shared<PlaybackBuffer>();
    Faults faults;
    auto player = AudioPlayers::Create(buffer, faults.Handler());
    const QString stream = "Son de l'ordinateur du client";
    ASSERT_TRUE(WaitUntil([&] { return StreamClient("sink-inputs", stream) >= 0; }));

    RemoveNullSink();
    ASSERT_TRUE(WaitUntil([&] { return faults.Count() >= 1; }));
    EXPECT_EQ(faults.At(0).rfind("Lecture du son interrompue (", 0), 0u) << faults.At(0);

    RestoreNullSink();
    // The stream's return to the server's list shows that the player has reopened; only then is
    // the fault count taken and the tone fed.
    ASSERT_TRUE(WaitUntil([&] { return StreamClient("sink-inputs", stream) >= 0; }));
    const auto faultsSeen = faults.Count();
    MonitorRecorder monitor;
    ToneFeeder feeder(buffer, 800.0, 0.5f);
    const auto heard = Channel(monitor.Record(48'000), 2, 0);
    const auto [from, to] = LoudestRun(heard, 0.1);
    EXPECT_GE(to - from, 24'000u);
    EXPECT_NEAR(ToneFrequency(heard, from, to), 800.0, 5.0);
    player->Dispose();
    // Faults raised while the sink was gone are already in faultsSeen; an equal count means that
    // playing again added none.
    EXPECT_EQ(faults.Count(), faultsSeen);
}
