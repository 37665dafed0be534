// Figures of the audio engine.
//   - Opus encode and decode: CPU time per second of 48 kHz stereo audio (one iteration = 1 s of sound).
//   - The playback ring under a jittered arrival pattern (simulated time): trims and underruns per minute.
//   - Mouth to ear through the sound server: a click played into a "mouth" null sink goes through the
//     engine's microphone (its monitor), Opus, the receive path, the playback ring and the engine's player
//     into the "null" sink, and is heard on that sink's monitor. Beside it, the bare simple-API round trip
//     of the same click (play into "mouth", record its monitor) in the same run; the engine's own part is
//     the difference, printed as a counter.
#include "TestPrograms.h"
#include "ToneAnalysis.h"

#include "media/AudioPlayers.h"
#include "media/OpusAudioDecoder.h"
#include "media/OpusAudioEncoder.h"
#include "media/OpusReceiver.h"
#include "media/PlaybackBuffer.h"
#include "media/PulseAudioMicrophone.h"

#include <benchmark/benchmark.h>
#include <pulse/error.h>
#include <pulse/simple.h>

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

double g_bareMs = 0;

// One click per iteration; the iteration's time is the click's delay.
void MeasureClicks(benchmark::State& state, OnsetListener& listener, ClickPlayer& player, double* meanMs)
{
    double total = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // let the previous burst die away
        listener.Arm();
        player.Click();
        const auto limit = Clock::now() + std::chrono::seconds(5);
        std::optional<Clock::time_point> heard;
        while (!(heard = listener.Heard()) && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (!heard) {
            state.SkipWithError("click not heard");
            return;
        }
        const double seconds = std::chrono::duration<double>(*heard - player.Written()).count();
        state.SetIterationTime(seconds);
        total += seconds * 1000;
    }
    *meanMs = total / double(state.iterations());
}

void BM_BareSimpleRoundTrip(benchmark::State& state)
{
    if (!std::getenv("PULSE_SERVER")) {
        state.SkipWithError("no sound server (run under scripts/with-services.sh)");
        return;
    }
    MouthSink mouth;
    OnsetListener listener("mouth.monitor");
    ClickPlayer player;
    if (!mouth.Ready() || !listener.Ready() || !player.Ready()) {
        state.SkipWithError("sound server streams unavailable");
        return;
    }
    MeasureClicks(state, listener, player, &g_bareMs);
    state.counters["mean_ms"] = g_bareMs;
}
BENCHMARK(BM_BareSimpleRoundTrip)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

void BM_EngineMouthToEar(benchmark::State& state)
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
    OnsetListener listener("null.monitor");
    ClickPlayer player;
    if (!mouth.Ready() || !listener.Ready() || !player.Ready()) {
        state.SkipWithError("sound server streams unavailable");
        return;
    }
    double meanMs = 0;
    MeasureClicks(state, listener, player, &meanMs);
    state.counters["mean_ms"] = meanMs;
    if (g_bareMs > 0)
        state.counters["engine_part_ms"] = meanMs - g_bareMs;
    state.counters["faults"] = engineFaults->load();
}
BENCHMARK(BM_EngineMouthToEar)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
