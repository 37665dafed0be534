/*
 * Feeds computed samples, packets and clock values to the audio pieces and compares the results
 * with exact numbers or, where Opus or resampling alters the signal, with a frequency and a level.
 * Ramps give each float a value that tells its position, so a lost, repeated or swapped one shows.
 * The later tests cover failures: a library name that cannot be loaded, null arguments, and a
 * thread still blocked when its stop limit runs out. Helpers filled from another thread guard
 * their lists with a mutex.
 */
#include "ToneAnalysis.h"

#include "core/Errors.h"
#include "media/audio/AudioErrors.h"
#include "media/audio/AudioFormat.h"
#include "media/audio/AudioFrameAssembler.h"
#include "media/audio/AudioPlayers.h"
#include "media/audio/OpusAudioDecoder.h"
#include "media/audio/OpusAudioEncoder.h"
#include "media/audio/OpusReceiver.h"
#include "media/audio/PlaybackBuffer.h"
#include "media/audio/PulseAudioCapture.h"
#include "media/audio/PulseAudioMicrophone.h"
#include "media/audio/PulseAudioPlayer.h"
#include "media/audio/PulseSimple.h"
#include "media/audio/SoundThread.h"

#include <QStringList>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <numeric>
#include <thread>

using namespace Tarnivex::Media;
using namespace Kestova::Testing;
using namespace Kestova::Testing::Media;

namespace {

// Floats hold whole numbers exactly up to 16,777,216, far above the values used here, so the tests
// can compare with EXPECT_EQ.
std::vector<float> Ramp(std::int32_t count, float start = 0.0f)
{
    std::vector<float> v(count);
    std::iota(v.begin(), v.end(), start);
    return v;
}

// Reads until the buffer gives nothing, which also puts it back into prefilling. A buffer that has
// not reached its start threshold yields 0 at once and keeps its content.
std::int32_t Drain(PlaybackBuffer& buffer, std::vector<float>& into)
{
    std::vector<float> chunk(4'096);
    std::int32_t total = 0;
    for (;;) {
        const std::int32_t n = buffer.Read(chunk.data(), static_cast<std::int32_t>(chunk.size()));
        if (n == 0)
            return total;
        into.insert(into.end(), chunk.begin(), chunk.begin() + n);
        total += n;
    }
}

} // namespace

TEST(PlaybackBufferTest, PrefillsUntilSixtyMillisecondsThenPlaysEvenCounts)
{
    PlaybackBuffer buffer;
    const auto samples = Ramp(5'760);
    std::vector<float> out(1'000);
    buffer.Write(samples.data(), 4'000);
    // 5,760 floats are 60 ms of stereo at 48 kHz. A refused read removes nothing: these 4,000
    // still count when the next 1,760 reach the threshold exactly.
    EXPECT_EQ(buffer.Read(out.data(), 960), 0);

    buffer.Write(samples.data() + 4'000, 1'760);
    EXPECT_EQ(buffer.Read(out.data(), 961), 960); // rounded down to whole stereo samples
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[959], 959.0f);
    // Once playing, whatever is stored is given, down to the last float.
    EXPECT_EQ(buffer.Read(out.data(), 1'000), 1'000);
    std::vector<float> rest;
    // 960 + 1,000 floats are already out, which leaves 3,800, well under the threshold: it governs
    // the start of playback, not its continuation.
    EXPECT_EQ(Drain(buffer, rest), 5'760 - 1'960);
    EXPECT_EQ(rest.back(), 5'759.0f);

    // Run dry: the next read waits again for 5,760 floats.
    EXPECT_TRUE(buffer.Prefilling());
    buffer.Write(samples.data(), 1'920);
    EXPECT_EQ(buffer.Read(out.data(), 960), 0);
}

TEST(PlaybackBufferTest, WriteAboveHighWaterMarkTrimsOldestToEightyMilliseconds)
{
    PlaybackBuffer buffer;
    const auto old = Ramp(23'000);
    buffer.Write(old.data(), 23'000);
    const auto fresh = Ramp(1'920, 100'000.0f);
    buffer.Write(fresh.data(), 1'920);
    // 23,000 + 1,920 makes 24,920 floats; keeping 7,680 (80 ms) drops 17,240. The survivors are
    // 5,760 old floats followed by the 1,920 fresh ones, hence the border checked at index 5,760.
    EXPECT_EQ(buffer.Stored(), 7'680);

    std::vector<float> played;
    Drain(buffer, played);
    ASSERT_EQ(played.size(), 7'680u);
    EXPECT_EQ(played.front(), 17'240.0f); // the 17,240 oldest went
    EXPECT_EQ(played[5'759], 22'999.0f);
    EXPECT_EQ(played[5'760], 100'000.0f);
    EXPECT_EQ(played.back(), 101'919.0f);
}

TEST(PlaybackBufferTest, KeepsOrderAcrossTheRingsEndAndKeepsTheLastSecondOfAnOversizedWrite)
{
    PlaybackBuffer buffer;
    // Walk the read index round the ring several times with partial reads, staying below the high-water mark.
    std::vector<float> played;
    float next = 0.0f;
    // The first two reads give nothing, with 1,920 and 3,840 floats stored. From the third on,
    // each round leaves 20 more behind, so at most 9,700 are stored while 384,000 pass through,
    // four times the capacity of 96,000.
    for (int i = 0; i < 200; ++i) {
        const auto block = Ramp(1'920, next);
        next += 1'920;
        buffer.Write(block.data(), 1'920);
        std::vector<float> out(1'900);
        const auto n = buffer.Read(out.data(), 1'900);
        played.insert(played.end(), out.begin(), out.begin() + n);
    }
    Drain(buffer, played);
    for (std::size_t i = 1; i < played.size(); ++i)
        ASSERT_EQ(played[i], played[i - 1] + 1.0f) << "at " << i;

    PlaybackBuffer big;
    const auto huge = Ramp(100'000);
    big.Write(huge.data(), 100'000);
    EXPECT_EQ(big.Stored(), PlaybackBuffer::Capacity);
    std::vector<float> out(2);
    big.Read(out.data(), 2);
    // Of 100,000 floats the last 96,000 stay, one second of stereo, so the oldest one left is
    // number 4,000.
    EXPECT_EQ(out[0], 4'000.0f);
}

TEST(AudioFormatTest, ComparesByValueAndPrintsItsMembers)
{
    // The inner parentheses keep the commas within the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((AudioFormat{1, 48'000}), (AudioFormat{1, 48'000}));
    EXPECT_NE((AudioFormat{1, 48'000}), (AudioFormat{2, 48'000}));
    EXPECT_EQ((AudioFormat{1, 48'000}).ToString(), "AudioFormat { Channels = 1, SampleRate = 48000 }");
}

namespace {

// Collects the finished frames. The callback captures this, so an instance must stay where it was
// built; All is declared first so that it exists before the assembler that fills it.
struct Frames {
    std::vector<std::vector<float>> All;
    AudioFrameAssembler Assembler{[this](std::vector<float> f) { All.push_back(std::move(f)); }};
};

} // namespace

TEST(AudioFrameAssemblerTest, MonoAtFortyEightKilohertzBecomesStereoPairsInTwentyMillisecondFrames)
{
    Frames frames;
    const auto mono = Ramp(959, 1.0f);
    // 959 samples are one short of a 20 ms frame (960 at 48 kHz), so nothing comes out until the
    // single sample added below.
    frames.Assembler.Add(mono.data(), 959, AudioFormat{1, 48'000});
    EXPECT_TRUE(frames.All.empty());
    const float one = 960.0f;
    frames.Assembler.Add(&one, 1, AudioFormat{1, 48'000});
    ASSERT_EQ(frames.All.size(), 1u);
    ASSERT_EQ(frames.All[0].size(), 1'920u);
    EXPECT_EQ(frames.All[0][0], 1.0f);
    EXPECT_EQ(frames.All[0][1], 1.0f);
    // Each mono sample fills a left and a right float: the 960th lands at 2 x 959 = 1,918 and at
    // 1,919.
    EXPECT_EQ(frames.All[0][1'918], 960.0f);
    EXPECT_EQ(frames.All[0][1'919], 960.0f);
}

TEST(AudioFrameAssemblerTest, KeepsTheFirstTwoOfManyChannels)
{
    Frames frames;
    std::vector<float> four;
    for (int i = 0; i < 960; ++i)
        four.insert(four.end(), {float(i), -float(i), 99.0f, 99.0f});
    // The count is in floats over all channels: 960 samples x 4 = 3,840. Floats 10 and 11 of the
    // stereo frame are sample 5, left and right; a 99 there would mean that a wrong channel was
    // taken.
    frames.Assembler.Add(four.data(), static_cast<std::int32_t>(four.size()), AudioFormat{4, 48'000});
    ASSERT_EQ(frames.All.size(), 1u);
    EXPECT_EQ(frames.All[0][10], 5.0f);
    EXPECT_EQ(frames.All[0][11], -5.0f);
}

TEST(AudioFrameAssemblerTest, ResamplesFortyFourPointOneKilohertzToFortyEight)
{
    Frames frames;
    // Tone() counts time at 48 kHz: this is 1 kHz in samples taken at 44.1 kHz.
    const auto tone = Tone(1'000.0 * 48'000 / 44'100, 0.5f, 44'100, 1);
    // One second goes in as 100 blocks of 441 samples (10 ms). It becomes 48,000 samples, exactly
    // 50 frames of 960, so the block borders must neither lose nor add a sample.
    for (std::size_t at = 0; at < tone.size(); at += 441)
        frames.Assembler.Add(tone.data() + at, 441, AudioFormat{1, 44'100});
    EXPECT_EQ(frames.All.size(), 50u);

    std::vector<float> left;
    for (const auto& f : frames.All) {
        const auto l = Channel(f, 2, 0);
        left.insert(left.end(), l.begin(), l.end());
    }
    EXPECT_NEAR(ToneFrequency(left, 960), 1'000.0, 1.0);
    // A sine of peak 0.5 has an RMS of 0.5 / √2, about 0.354.
    EXPECT_NEAR(Rms(left, 960), 0.5 / std::sqrt(2.0), 0.01);
}

TEST(AudioFrameAssemblerTest, AFormatChangeDropsThePartialFrameAndBadFormatsAreIgnored)
{
    Frames frames;
    const auto block = Ramp(1'900, 1.0f);
    // This leaves 500 samples in a partial frame. Had they survived the change to stereo, the next
    // 950 would have made 1,450 and completed a frame; without them the new frame is 10 samples
    // short.
    frames.Assembler.Add(block.data(), 500, AudioFormat{1, 48'000});
    frames.Assembler.Add(block.data(), 1'900, AudioFormat{2, 48'000}); // 950 stereo samples, fresh frame
    EXPECT_TRUE(frames.All.empty());
    frames.Assembler.Add(block.data(), 1'900, AudioFormat{0, 48'000});
    frames.Assembler.Add(block.data(), 1'900, AudioFormat{2, 7'999});
    EXPECT_TRUE(frames.All.empty());
    // 20 floats are the 10 stereo samples still wanted: 950 + 10 = 960. The frame completes here
    // because the two refused formats above left the partial frame and its format untouched.
    frames.Assembler.Add(block.data(), 20, AudioFormat{2, 48'000});
    ASSERT_EQ(frames.All.size(), 1u);
    EXPECT_EQ(frames.All[0][0], 1.0f); // began with the stereo block, not the mono one

    try {
        frames.Assembler.Add(block.data(), 2, std::nullopt);
        FAIL() << "no error";
    } catch (const Tarnivex::Core::ArgumentError& e) {
        EXPECT_EQ(e.Parameter(), "format");
    }
}

TEST(OpusAudioEncoderTest, RejectsAFrameOfTheWrongSize)
{
    OpusAudioEncoder encoder(32'000, PulseAudioMicrophone::ApplicationVoip);
    // One stereo sample less than the 1,920 floats of a 20 ms frame.
    std::vector<float> frame(1'918);
    try {
        (void)encoder.Encode(frame);
        FAIL() << "no error";
    } catch (const Tarnivex::Core::ArgumentError& e) {
        EXPECT_STREQ(e.what(), "Trame de taille inattendue.");
        EXPECT_EQ(e.Parameter(), "interleaved");
    }
}

TEST(OpusAudioEncoderTest, RoundTripKeepsAToneAndItsLevel)
{
    // One encoder and one decoder serve all 50 frames, because Opus carries state from packet to
    // packet; a new pair for each frame would disturb the tone at every border.
    OpusAudioEncoder encoder(32'000, PulseAudioMicrophone::ApplicationVoip);
    OpusAudioDecoder decoder;
    std::vector<float> left;
    // Room for 120 ms of stereo at 48 kHz, the longest duration an Opus packet can hold.
    std::vector<float> decoded(11'520);
    std::size_t largest = 0;
    for (int i = 0; i < 50; ++i) {
        // The last argument moves the start by 960 samples a frame, so the sine runs on without a
        // jump in phase.
        const auto frame = Tone(440.0, 0.5f, 960, 2, i * 960);
        const auto packet = encoder.Encode(frame);
        largest = std::max(largest, packet.size());
        const auto n = decoder.Decode(packet, decoded);
        ASSERT_EQ(n, 960);
        // Decode counts samples per channel, so a frame of n samples fills 2 * n floats.
        const auto l = Channel({decoded.begin(), decoded.begin() + 2 * n}, 2, 0);
        left.insert(left.end(), l.begin(), l.end());
    }
    // 32,000 / 8 / 50 gives 80 bytes; three times that, 240, leaves room for packets above the
    // average.
    EXPECT_LE(largest, 32'000u / 8 / 50 * 3); // about 80 bytes a frame at 32 kbit/s
    EXPECT_NEAR(ToneFrequency(left, 9'600), 440.0, 2.0);
    EXPECT_NEAR(Rms(left, 9'600), 0.5 / std::sqrt(2.0), 0.05);
}

namespace {

// Gives each test twelve consecutive encoded frames and a fresh receiver. Receiver is built from
// Decoder and Buffer, so it must stay declared after them.
struct ReceiveFixture : ::testing::Test {
    std::vector<std::vector<std::uint8_t>> Packets = MakePackets(12);
    std::shared_ptr<OpusAudioDecoder> Decoder = std::make_shared<OpusAudioDecoder>();
    std::shared_ptr<PlaybackBuffer> Buffer = std::make_shared<PlaybackBuffer>();
    OpusReceiver Receiver{Decoder, Buffer};

    static std::vector<std::vector<std::uint8_t>> MakePackets(int count)
    {
        OpusAudioEncoder encoder(32'000, PulseAudioMicrophone::ApplicationVoip);
        std::vector<std::vector<std::uint8_t>> packets;
        for (int i = 0; i < count; ++i)
            packets.push_back(encoder.Encode(Tone(440.0, 0.5f, 960, 2, i * 960)));
        return packets;
    }
    // What a decoder gives for the last packet of `sequence`, reset before it or not.
    std::vector<float> Decode(const std::vector<int>& sequence, bool resetBeforeLast)
    {
        // A separate decoder given the same packets in the same order yields the same floats,
        // which allows exact comparison with what the receiver stored.
        OpusAudioDecoder reference;
        std::vector<float> out(11'520);
        std::int32_t n = 0;
        for (std::size_t i = 0; i < sequence.size(); ++i) {
            if (resetBeforeLast && i + 1 == sequence.size())
                reference.Reset();
            n = reference.Decode(Packets[sequence[i]], out);
        }
        out.resize(2 * n);
        return out;
    }
};

} // namespace

TEST_F(ReceiveFixture, OneMissingFrameIsConcealedBeforeTheNextIsDecoded)
{
    Receiver.Receive(Packets[0], 0);
    Receiver.Receive(Packets[1], 960);
    // Timestamps advance by 960 a frame. From 960 to 2,880 is two steps, so one frame is missing:
    // three decoded and one concealed make four.
    Receiver.Receive(Packets[3], 2'880);
    EXPECT_EQ(Buffer->Stored(), 4 * 1'920);
}

TEST_F(ReceiveFixture, RepeatedAndReorderedTimestampsAreDecodedWithoutConcealment)
{
    Receiver.Receive(Packets[0], 1'000);
    Receiver.Receive(Packets[1], 1'000);
    // Steps of 0 and 500 are shorter than a frame, so nothing counts as missing and three packets
    // give three frames.
    Receiver.Receive(Packets[2], 1'500);
    EXPECT_EQ(Buffer->Stored(), 3 * 1'920);
}

TEST_F(ReceiveFixture, FiveMissingFramesAreConcealedAndSixResetTheDecoder)
{
    Receiver.Receive(Packets[0], 0);
    // Six steps mean five missing frames: 2 decoded + 5 concealed = 7.
    Receiver.Receive(Packets[6], 6 * 960);
    EXPECT_EQ(Buffer->Stored(), 7 * 1'920);

    auto decoder = std::make_shared<OpusAudioDecoder>();
    auto buffer = std::make_shared<PlaybackBuffer>();
    OpusReceiver receiver(decoder, buffer);
    receiver.Receive(Packets[0], 0);
    receiver.Receive(Packets[1], 960);
    receiver.Receive(Packets[8], 8 * 960); // seven steps: six missing
    ASSERT_EQ(buffer->Stored(), 3 * 1'920);
    std::vector<float> played(3 * 1'920);
    // Three frames are exactly the 5,760 floats the buffer requires before it plays; with fewer,
    // this read would give nothing.
    buffer->Read(played.data(), 3 * 1'920);
    const std::vector<float> last(played.begin() + 2 * 1'920, played.end());
    EXPECT_EQ(last, Decode({0, 1, 8}, true));
    // Shows that the reset matters for this packet; if both references were equal, the match above
    // would prove nothing.
    EXPECT_NE(last, Decode({0, 1, 8}, false));
}

TEST_F(ReceiveFixture, ATimestampThatWentBackResetsTheDecoder)
{
    Receiver.Receive(Packets[0], 9'600);
    Receiver.Receive(Packets[1], 9'600 + 960);
    // The timestamp falls from 10,560 to 9,600. The packet itself is the next in sequence, so a
    // difference from plain decoding can come from the reset alone.
    Receiver.Receive(Packets[2], 9'600);
    ASSERT_EQ(Buffer->Stored(), 3 * 1'920);
    std::vector<float> played(3 * 1'920);
    Buffer->Read(played.data(), 3 * 1'920);
    const std::vector<float> last(played.begin() + 2 * 1'920, played.end());
    EXPECT_EQ(last, Decode({0, 1, 2}, true));
}

TEST_F(ReceiveFixture, ARejectedPacketGivesNoSamples)
{
    Receiver.Receive(Packets[0], 0);
    const std::vector<std::uint8_t> garbage{0xFF, 0xFF, 0xFF};
    Receiver.Receive(garbage, 960);
    // The refused packet adds neither samples nor concealment; the first frame is all there is.
    EXPECT_EQ(Buffer->Stored(), 1'920);
}

TEST(CapturePositionTest, FollowsTheClockAHundredMillisecondsBehindNeverSteppingBackOrLessThanAFrame)
{
    // The expected values are the larger of the previous position + 960 and the clock - 4,800 (100
    // ms). Starting from -960 puts the first frame at 0.
    EXPECT_EQ(PulseAudioCapture::NextSamplePosition(-960, 0), 0);               // first frame, clock at 0
    EXPECT_EQ(PulseAudioCapture::NextSamplePosition(0, 48'000), 43'200);        // 1 s later: 100 ms behind
    // The clock alone would give 48,010 - 4,800 = 43,210, only 10 samples further, so the
    // one-frame minimum of 44,160 wins.
    EXPECT_EQ(PulseAudioCapture::NextSamplePosition(43'200, 48'010), 44'160);   // at least one frame
    EXPECT_EQ(PulseAudioCapture::NextSamplePosition(500'000, 48'000), 500'960); // the clock never wins back
    EXPECT_EQ(PulseAudioCapture::ElapsedSamples(10'000'000, 10'000'000), 48'000);
    // 208 x 48,000 / 10,000,000 is 0.998, cut down to 0.
    EXPECT_EQ(PulseAudioCapture::ElapsedSamples(208, 10'000'000), 0); // truncated
    // A product beyond 64 bits stops at the largest value instead of wrapping round.
    EXPECT_EQ(PulseAudioCapture::ElapsedSamples(std::numeric_limits<std::int64_t>::max(), 1),
              std::numeric_limits<std::int64_t>::max());
}

namespace {

// Collects the failures a sound thread reports.
struct Faults {
    std::mutex Mutex;
    std::condition_variable Changed;
    std::vector<std::exception_ptr> All;

    // The handler keeps a pointer to this object, so declare the Faults before the capture or
    // player that reports to it; it is then destroyed after them.
    AudioFaultHandler Handler()
    {
        return [this](const std::exception_ptr& e) {
            std::lock_guard lock(Mutex);
            All.push_back(e);
            Changed.notify_all();
        };
    }
    // Returns as soon as at least count failures are in, false after 30 s; it does not show that
    // no further one follows.
    bool WaitFor(std::size_t count)
    {
        std::unique_lock lock(Mutex);
        return Changed.wait_for(lock, std::chrono::seconds(30), [&] { return All.size() >= count; });
    }
};

// HasEnded signals nothing, so it is polled every 5 ms. The final call decides the result, even
// when the deadline has just passed.
template <typename T> bool WaitEnded(const T& subject)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!subject.HasEnded() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return subject.HasEnded();
}

void ExpectMissingServer(const std::exception_ptr& failure, const char* text)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Tarnivex::Core::InvalidOperationError& e) {
        EXPECT_STREQ(e.what(), text);
        try {
            // Does nothing when the exception carries no nested one, so reaching the next line
            // means that the library error was lost.
            std::rethrow_if_nested(e);
            ADD_FAILURE() << "no inner error";
        } catch (const SoundLibraryMissingError& inner) {
            EXPECT_NE(std::string(inner.what()).find("libpulse-simple-absent"), std::string::npos);
        }
    }
}

} // namespace

TEST(MissingSoundLibraryTest, MicrophoneReportsOnceAndItsThreadEnds)
{
    PulseSimple absent("libpulse-simple-absent.so.0");
    Faults faults;
    std::atomic<int> sent{0};
    PulseAudioCapture capture(
        [&](auto, auto) { ++sent; },
        std::make_unique<OpusAudioEncoder>(32'000, PulseAudioMicrophone::ApplicationVoip),
        PulseAudioMicrophone::Settings(), faults.Handler(), &absent);
    ASSERT_TRUE(faults.WaitFor(1));
    // One failure has arrived; the end of the thread rules out a second, which makes the exact
    // count below meaningful and lets All be read without its lock.
    ASSERT_TRUE(WaitEnded(capture));
    capture.Dispose();
    ASSERT_EQ(faults.All.size(), 1u);
    ExpectMissingServer(faults.All[0], "Micro indisponible : PulseAudio (ou PipeWire) absent de ce poste.");
    EXPECT_EQ(sent, 0);
}

TEST(MissingSoundLibraryTest, PlayerReportsOnceAndItsThreadEnds)
{
    PulseSimple absent("libpulse-simple-absent.so.0");
    Faults faults;
    PulseAudioPlayer player(std::make_shared<PlaybackBuffer>(), faults.Handler(), &absent);
    ASSERT_TRUE(faults.WaitFor(1));
    ASSERT_TRUE(WaitEnded(player));
    player.Dispose();
    ASSERT_EQ(faults.All.size(), 1u);
    ExpectMissingServer(faults.All[0], "Son indisponible : PulseAudio (ou PipeWire) absent de ce poste.");
}

TEST(AudioEngineArgumentsTest, NullSenderAndBufferAreArgumentErrors)
{
    try {
        // The empty braces make a sender that holds no function, which must be refused by the name
        // of its parameter.
        PulseAudioCapture capture({}, std::make_unique<OpusAudioEncoder>(32'000, 2048),
                                  PulseAudioMicrophone::Settings());
        FAIL() << "no error";
    } catch (const Tarnivex::Core::ArgumentError& e) {
        EXPECT_EQ(e.Parameter(), "onFrame");
    }
    try {
        PulseAudioPlayer player(nullptr);
        FAIL() << "no error";
    } catch (const Tarnivex::Core::ArgumentError& e) {
        EXPECT_EQ(e.Parameter(), "buffer");
    }
    EXPECT_TRUE(AudioDevices::List(true).empty());
    EXPECT_TRUE(AudioDevices::List(false).empty());
}

namespace {

// Captures the Qt messages while an instance lives and puts the previous handler back afterwards.
// Qt takes a plain function pointer, so the list and its mutex are static; lines stay in the list
// from one instance to the next.
struct TraceLines {
    static inline std::mutex Mutex;
    static inline QStringList Lines;
    QtMessageHandler Previous;

    TraceLines() : Previous(qInstallMessageHandler(&TraceLines::Handle)) {}
    ~TraceLines() { qInstallMessageHandler(Previous); }
    static void Handle(QtMsgType, const QMessageLogContext&, const QString& line)
    {
        std::lock_guard lock(Mutex);
        Lines.push_back(line);
    }
    QStringList Copy()
    {
        std::lock_guard lock(Mutex);
        return Lines;
    }
};

} // namespace

TEST(SoundThreadTest, AThreadStuckInTheSoundServerIsLeftToEndOnItsOwnAndReachesNobodyAfterwards)
{
    TraceLines trace;
    // Shared with the thread, which outlives this test's frame.
    struct Sync {
        std::mutex mutex;
        std::condition_variable changed;
        bool inCall = false, release = false, endedOnItsOwn = false;
        std::atomic<int> delivered{0}, faults{0};
    };
    const auto sync = std::make_shared<Sync>();
    // These names refer to the members of *sync and serve the test's own frame; the thread's
    // lambdas capture the shared_ptr itself.
    auto& [mutex, changed, inCall, release, endedOnItsOwn, delivered, faults] = *sync;
    {
        SoundThread thread(
            "Lecture du son", "absent",
            [sync](std::stop_token, SoundThread::Gate& gate) {
                std::unique_lock lock(sync->mutex);
                sync->inCall = true;
                sync->changed.notify_all();
                sync->changed.wait(lock, [&] { return sync->release; }); // a blocking call deaf to the stop
                // The mutex is not recursive, so it must be released before it is locked again
                // below.
                lock.unlock();
                // By now the stop has been requested, so Deliver returns without calling and
                // delivered stays 0.
                gate.Deliver([&] { ++sync->delivered; });
                std::lock_guard ended(sync->mutex);
                sync->endedOnItsOwn = true;
                sync->changed.notify_all();
                // Thrown after the stop request, so Run does not report it as a fault.
                throw AudioIoError("Lecture du son interrompue (test).");
            },
            [sync](const std::exception_ptr&) { ++sync->faults; }, std::chrono::milliseconds(20));
        {
            std::unique_lock lock(mutex);
            // Stop must find the body inside its blocking call, so wait until it has got there.
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return inCall; }));
        }
        thread.Stop(); // gives up after its limit
        // The body still waits for release, so the 20 ms limit ran out and the loop has not ended.
        EXPECT_FALSE(thread.Ended());
    }
    EXPECT_TRUE(trace.Copy().contains("Lecture du son : arrêt en retard, le fil se termine seul (jeton "
                                      "d'arrêt laissé au ramasse-miettes)."));
    {
        std::unique_lock lock(mutex);
        // Lets the detached thread go on, then waits until it has passed Deliver before the
        // counters are read.
        release = true;
        changed.notify_all();
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return endedOnItsOwn; }));
    }
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(faults, 0);
}
