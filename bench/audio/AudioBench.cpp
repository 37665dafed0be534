// Figures of the audio engine.
//   - Opus encode and decode: CPU time per second of 48 kHz stereo audio (one iteration = 1 s of sound), and
//     in interleaved turns against bare libopus calls with the same settings (ratio of the times).
//   - The playback ring under a jittered arrival pattern (simulated time): trims and underruns per minute.
//   - Mouth to ear through the sound server: a click played into a "mouth" null sink goes through the
//     engine's microphone (its monitor), Opus, the receive path, the playback ring and the engine's player
//     into the "null" sink, and is heard on that sink's monitor. Its baseline is the bare simple-API round
//     trip of a click (play into "mouth", record its monitor), in interleaved turns with the engine's
//     clicks: the ratio of the delays (median, min, max), and the engine's own part, the median of the
//     differences turn by turn.
#include "TestPrograms.h"
#include "ToneAnalysis.h"

#include "media/audio/AudioPlayers.h"
#include "media/audio/OpusAudioDecoder.h"
#include "media/audio/OpusAudioEncoder.h"
#include "media/audio/OpusReceiver.h"
#include "media/audio/PlaybackBuffer.h"
#include "media/audio/PulseAudioMicrophone.h"

#include "support/Turns.h"

#include <benchmark/benchmark.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <opus/opus.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>

using namespace Tarnivex::Media;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<std::vector<float>> OneSecondOfVoice()
{
    std::vector<std::vector<float>> frames;
    for (int i = 0; i < 50; ++i) {
        auto frame = Kestova::Testing::Media::Tone(220.0 + 10 * (i % 7), 0.4f, 960, 2, i * 960);
        const auto over = Kestova::Testing::Media::Tone(1'800.0, 0.05f, 960, 2, i * 960);
        for (std::size_t s = 0; s < frame.size(); ++s)
            frame[s] += over[s];
        frames.push_back(std::move(frame));
    }
    return frames;
}

void BM_OpusEncodeSecond(benchmark::State& state)
{
    const auto frames = OneSecondOfVoice();
    OpusAudioEncoder encoder(PulseAudioMicrophone::BitRate, PulseAudioMicrophone::ApplicationVoip);
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const auto& frame : frames)
            bytes += encoder.Encode(frame).size();
    }
    state.counters["kbit_per_s"] = benchmark::Counter(double(bytes) * 8 / 1000 / double(state.iterations()));
}
BENCHMARK(BM_OpusEncodeSecond)->Unit(benchmark::kMillisecond);

void BM_OpusDecodeSecond(benchmark::State& state)
{
    const auto frames = OneSecondOfVoice();
    OpusAudioEncoder encoder(PulseAudioMicrophone::BitRate, PulseAudioMicrophone::ApplicationVoip);
    std::vector<std::vector<std::uint8_t>> packets;
    for (const auto& frame : frames)
        packets.push_back(encoder.Encode(frame));
    OpusAudioDecoder decoder;
    std::vector<float> out(11'520);
    for (auto _ : state) {
        for (const auto& packet : packets)
            benchmark::DoNotOptimize(decoder.Decode(packet, out));
    }
}
BENCHMARK(BM_OpusDecodeSecond)->Unit(benchmark::kMillisecond);

// Seconds for `rounds` runs of `work`.
template <class F> double Seconds(int rounds, F work)
{
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The engine's encoder and decoder against libopus called directly with the encoder's settings (bit rate,
// complexity 5, in-band FEC, 5 % expected loss).
void BM_OpusInTurns(benchmark::State& state)
{
    const auto frames = OneSecondOfVoice();
    OpusAudioEncoder encoder(PulseAudioMicrophone::BitRate, PulseAudioMicrophone::ApplicationVoip);
    int error = 0;
    OpusEncoder* bare = opus_encoder_create(48'000, 2, PulseAudioMicrophone::ApplicationVoip, &error);
    opus_encoder_ctl(bare, OPUS_SET_BITRATE(PulseAudioMicrophone::BitRate));
    opus_encoder_ctl(bare, OPUS_SET_COMPLEXITY(5));
    opus_encoder_ctl(bare, OPUS_SET_INBAND_FEC(1));
    opus_encoder_ctl(bare, OPUS_SET_PACKET_LOSS_PERC(5));
    std::vector<std::vector<std::uint8_t>> packets;
    for (const auto& frame : frames)
        packets.push_back(encoder.Encode(frame));
    OpusAudioDecoder decoder;
    OpusDecoder* bareDecoder = opus_decoder_create(48'000, 2, &error);
    std::vector<float> out(11'520);
    std::vector<unsigned char> packet(1'500);
    Kestova::Bench::TurnFigures encoding;
    Kestova::Bench::TurnFigures decoding;
    for (auto _ : state) {
        encoding = Kestova::Bench::InTurns(
            15,
            [&] {
                return Seconds(3, [&] {
                    for (const auto& frame : frames)
                        benchmark::DoNotOptimize(encoder.Encode(frame));
                });
            },
            [&] {
                return Seconds(3, [&] {
                    for (const auto& frame : frames)
                        benchmark::DoNotOptimize(opus_encode_float(bare, frame.data(), 960, packet.data(),
                                                                   static_cast<opus_int32>(packet.size())));
                });
            });
        decoding = Kestova::Bench::InTurns(
            15,
            [&] {
                return Seconds(3, [&] {
                    for (const auto& p : packets)
                        benchmark::DoNotOptimize(decoder.Decode(p, out));
                });
            },
            [&] {
                return Seconds(3, [&] {
                    for (const auto& p : packets)
                        benchmark::DoNotOptimize(
                            opus_decode_float(bareDecoder, p.data(), static_cast<opus_int32>(p.size()),
                                              out.data(), static_cast<int>(out.size() / 2), 0));
                });
            });
    }
    opus_encoder_destroy(bare);
    opus_decoder_destroy(bareDecoder);
    Kestova::Bench::ReportRatio(state, "time of the engine's Opus encoding of 1 s of voice",
                                "opus_encode_float with the same settings", encoding, "encode_ratio");
    Kestova::Bench::ReportRatio(state, "time of the engine's Opus decoding of 1 s of voice",
                                "opus_decode_float of the same packets", decoding, "decode_ratio");
}
BENCHMARK(BM_OpusInTurns)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// One simulated minute: a frame every 20 ms delayed by a random jitter of 0 to `range` ms (arrivals keep
// their order, as RTP over one path mostly does), read by a 10 ms player.
void BM_PlaybackJitter(benchmark::State& state)
{
    const int range = static_cast<int>(state.range(0));
    std::int64_t trims = 0, underruns = 0;
    std::vector<float> frame(1'920, 0.1f), chunk(960);
    for (auto _ : state) {
        std::mt19937 random(42);
        std::uniform_int_distribution<int> jitter(0, range * 10); // tenths of a millisecond
        PlaybackBuffer buffer;
        std::int64_t nextArrival = 0; // tenths of a millisecond
        bool started = false;
        int sent = 0;
        for (std::int64_t now = 0; now < 600'000; now += 100) { // 60 s in 10 ms reads
            while (sent < 3'000) {
                const std::int64_t arrival = std::max<std::int64_t>(sent * 200 + jitter(random), nextArrival);
                if (arrival > now)
                    break;
                nextArrival = arrival;
                if (buffer.Stored() + 1'920 > PlaybackBuffer::HighWaterMark)
                    ++trims;
                buffer.Write(frame.data(), 1'920);
                ++sent;
            }
            const auto n = buffer.Read(chunk.data(), 960);
            if (n > 0)
                started = true;
            else if (started)
                ++underruns;
        }
    }
    state.counters["trims_per_min"] = benchmark::Counter(double(trims) / double(state.iterations()));
    state.counters["silent_reads_per_min"] =
        benchmark::Counter(double(underruns) / double(state.iterations()));
}
BENCHMARK(BM_PlaybackJitter)->Arg(0)->Arg(20)->Arg(60)->Arg(150)->Unit(benchmark::kMillisecond);

// ---- Through the sound server ----

bool Pactl(const std::string& arguments, std::string* output = nullptr)
{
    std::vector<std::string> command{"pactl"};
    std::istringstream words(arguments);
    for (std::string word; words >> word;)
        command.push_back(word);
    const Kestova::Testing::ProgramResult result = Kestova::Testing::RunProgram(command, 20);
    if (output)
        *output = result.output;
    return result.exitCode == 0;
}

// A second null sink, "mouth", whose monitor is the default input while it lives.
class MouthSink {
public:
    MouthSink()
    {
        std::string index;
        if (Pactl("load-module module-null-sink sink_name=mouth rate=48000 channels=2", &index))
            module_ = std::stoi(index);
        Pactl("set-default-source mouth.monitor");
        Pactl("set-default-sink null");
    }
    ~MouthSink()
    {
        if (module_)
            Pactl("unload-module " + std::to_string(*module_));
        Pactl("set-default-source null.monitor");
    }
    bool Ready() const { return module_.has_value(); }

private:
    std::optional<int> module_;
};

struct BareStream {
    pa_simple* Handle = nullptr;
    BareStream(pa_stream_direction_t direction, const char* device, std::uint32_t fragment)
    {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48'000, 2};
        pa_buffer_attr attributes{std::uint32_t(-1), std::uint32_t(-1), std::uint32_t(-1), std::uint32_t(-1),
                                  std::uint32_t(-1)};
        if (direction == PA_STREAM_PLAYBACK) {
            attributes.tlength = 15'360;
            attributes.minreq = 3'840;
        } else {
            attributes.fragsize = fragment;
        }
        int error = 0;
        Handle = pa_simple_new(nullptr, "Kestova bench", direction, device, "bench", &spec, nullptr,
                               &attributes, &error);
    }
    ~BareStream()
    {
        if (Handle)
            pa_simple_free(Handle);
    }
};

// Plays silence into "mouth" in 10 ms chunks and, when asked, a 100 ms burst of 1 kHz (a short syllable: a
// lone 10 ms click would stay in the playback ring's 60 ms prefill, as silence after it is not sent).
class ClickPlayer {
public:
    ClickPlayer() : stream_(PA_STREAM_PLAYBACK, "mouth", 0)
    {
        thread_ = std::thread([this] {
            const auto click =
                Kestova::Testing::Media::Tone(1'000.0, 0.5f, 480, 2); // whole periods: chunks join up
            const std::vector<float> silence(960, 0.0f);
            int burstLeft = 0;
            while (!stop_ && stream_.Handle) {
                if (clickWanted_.exchange(false)) {
                    clickWritten_ = Clock::now().time_since_epoch().count();
                    burstLeft = 10;
                }
                int error = 0;
                pa_simple_write(stream_.Handle, burstLeft > 0 ? click.data() : silence.data(),
                                960 * sizeof(float), &error);
                burstLeft = std::max(burstLeft - 1, 0);
            }
        });
    }
    ~ClickPlayer()
    {
        stop_ = true;
        thread_.join();
    }
    bool Ready() const { return stream_.Handle != nullptr; }
    void Click() { clickWanted_ = true; }
    Clock::time_point Written() const { return Clock::time_point(Clock::duration(clickWritten_.load())); }

private:
    BareStream stream_;
    std::atomic<bool> stop_{false}, clickWanted_{false};
    std::atomic<Clock::rep> clickWritten_{0};
    std::thread thread_;
};

// Records a monitor in 10 ms blocks; the time the first loud sample of a click was heard.
class OnsetListener {
public:
    explicit OnsetListener(const char* monitor) : stream_(PA_STREAM_RECORD, monitor, 1'920 * 2)
    {
        thread_ = std::thread([this] {
            std::vector<float> block(960);
            while (!stop_ && stream_.Handle) {
                int error = 0;
                if (pa_simple_read(stream_.Handle, block.data(), block.size() * sizeof(float), &error) < 0)
                    return;
                const auto readAt = Clock::now();
                for (std::size_t i = 0; i < block.size(); i += 2) {
                    if (std::abs(block[i]) > 0.2f) {
                        const auto behind =
                            std::chrono::microseconds((block.size() - i) / 2 * 1'000'000 / 48'000);
                        std::lock_guard lock(mutex_);
                        if (armed_) {
                            heard_ = readAt - behind;
                            armed_ = false;
                        }
                        break;
                    }
                }
            }
        });
    }
    ~OnsetListener()
    {
        stop_ = true;
        thread_.join();
    }
    bool Ready() const { return stream_.Handle != nullptr; }
    void Arm()
    {
        std::lock_guard lock(mutex_);
        armed_ = true;
        heard_.reset();
    }
    std::optional<Clock::time_point> Heard()
    {
        std::lock_guard lock(mutex_);
        return heard_;
    }

private:
    BareStream stream_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    bool armed_ = false;
    std::optional<Clock::time_point> heard_;
    std::thread thread_;
};

// One click; its delay in milliseconds from the player's write to the first loud sample heard, 0 when none
// was heard.
double Click(OnsetListener& listener, ClickPlayer& player)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // let the previous burst die away
    listener.Arm();
    player.Click();
    const auto limit = Clock::now() + std::chrono::seconds(5);
    std::optional<Clock::time_point> heard;
    while (!(heard = listener.Heard()) && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    return heard ? std::chrono::duration<double, std::milli>(*heard - player.Written()).count() : 0;
}

void BM_MouthToEarInTurns(benchmark::State& state)
{
    if (!std::getenv("PULSE_SERVER")) {
        state.SkipWithError("no sound server (run under scripts/with-services.sh)");
        return;
    }
    MouthSink mouth;
    auto decoder = std::make_shared<OpusAudioDecoder>();
    auto buffer = std::make_shared<PlaybackBuffer>();
    OpusReceiver receiver(decoder, buffer);
    std::mutex receiveMutex;
    auto engineFaults = std::make_shared<std::atomic<int>>(0);
    auto faulted = [engineFaults](const std::exception_ptr&) { ++*engineFaults; };
    auto earPlayer = AudioPlayers::Create(buffer, faulted);
    auto microphone = AudioPlayers::CreateMicrophone(
        [&](std::span<const std::uint8_t> packet, std::int64_t position) {
            std::lock_guard lock(receiveMutex);
            receiver.Receive(packet, static_cast<std::uint32_t>(position));
        },
        faulted);
    OnsetListener engineEar("null.monitor");
    OnsetListener bareEar("mouth.monitor");
    ClickPlayer player;
    if (!mouth.Ready() || !engineEar.Ready() || !bareEar.Ready() || !player.Ready()) {
        state.SkipWithError("sound server streams unavailable");
        return;
    }
    Kestova::Bench::TurnFigures figures;
    for (auto _ : state)
        figures = Kestova::Bench::InTurns(
            15, [&] { return Click(engineEar, player); }, [&] { return Click(bareEar, player); });
    std::vector<double> part;
    for (std::size_t i = 0; i < figures.Ours.size(); ++i) {
        if (figures.Ours[i] == 0 || figures.Baseline[i] == 0) {
            state.SkipWithError("click not heard");
            return;
        }
        part.push_back(figures.Ours[i] - figures.Baseline[i]);
    }
    state.counters["engine_ms"] = Kestova::Bench::SpreadOf(figures.Ours).Median;
    state.counters["bare_ms"] = Kestova::Bench::SpreadOf(figures.Baseline).Median;
    state.counters["engine_part_ms"] = Kestova::Bench::SpreadOf(part).Median;
    state.counters["faults"] = engineFaults->load();
    Kestova::Bench::ReportRatio(state, "mouth-to-ear delay of a click through the engine",
                                "the bare simple-API round trip of a click: played into \"mouth\", recorded "
                                "from its monitor",
                                figures);
}
BENCHMARK(BM_MouthToEarInTurns)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return Kestova::Bench::RunBenchmarks(argc, argv);
}
