// Decode rate of libtarnivex_h264 against plain libavcodec set up the same way, in the same process, on
// desktop-like clips at 1080p and 4K; and slice threads against one thread. Prints the ratios at the end.
#include "ScreenClip.h"
#include "tarnivex_h264.h"

#include "support/Turns.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tarnivex::DecoderBench {
namespace {

using Kestova::Testing::Decoder::Bytes;

// The library's own set-up, written out against libavcodec: the reference it must not be slower than.
class PlainDecoder {
public:
    // A threadCount of 0 lets libavcodec choose the number of threads; 1 gives the single-thread
    // reference.
    explicit PlainDecoder(int threadCount)
    {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        context_ = avcodec_alloc_context3(codec);
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        if (!context_ || !packet_ || !frame_) {
            throw std::runtime_error("libavcodec allocation failed");
        }
        // Flags and thread settings must be in place before avcodec_open2, which creates the
        // threads. Low delay hands pictures out without holding them back for reordering, and
        // damaged pictures are output too instead of being dropped.
        context_->flags |= AV_CODEC_FLAG_LOW_DELAY | AV_CODEC_FLAG_OUTPUT_CORRUPT;
        context_->thread_count = threadCount;
        // Slice threads share the work within one picture. Frame threads would hold back a picture
        // per extra thread, and as Decode never drains the decoder, the last ones of a clip would
        // be lost.
        context_->thread_type = FF_THREAD_SLICE;
        if (avcodec_open2(context_, codec, nullptr) < 0) {
            throw std::runtime_error("libavcodec refused to open");
        }
    }
    // The free functions accept null and reset the pointers they are given.
    ~PlainDecoder()
    {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&context_);
    }
    // The object owns three raw pointers, and a copy would free them a second time.
    PlainDecoder(const PlainDecoder&) = delete;
    PlainDecoder& operator=(const PlainDecoder&) = delete;

    // Forgets the reference pictures and anything still buffered but keeps the context open with
    // its threads, so a clip can start again without paying for set-up.
    void Flush() { avcodec_flush_buffers(context_); }

    int Decode(const Bytes& unit)
    {
        // The packet only borrows the unit's bytes: it has no buffer of its own, so libavcodec
        // copies what it needs to keep. The cast is there because AVPacket has no const data
        // pointer.
        packet_->data = const_cast<std::uint8_t*>(unit.data());
        packet_->size = static_cast<int>(unit.size());
        avcodec_send_packet(context_, packet_);
        // The packet outlives this call, so it must not go on pointing at the caller's unit.
        packet_->data = nullptr;
        packet_->size = 0;
        int pictures = 0;
        // Takes whatever is ready and stops when the decoder wants more input. The same frame
        // serves each time, as avcodec_receive_frame releases its former content first. Pixels are
        // not read, so the time is that of decoding alone.
        while (avcodec_receive_frame(context_, frame_) == 0) {
            benchmark::DoNotOptimize(frame_->data[0]);
            ++pictures;
        }
        return pictures;
    }

private:
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
};

// Offers the same Flush and Decode as PlainDecoder, so that DecodeClip and SecondsForClip run the
// same loop over either one.
class LibraryDecoder {
public:
    LibraryDecoder() : decoder_(tarnivex_h264_create())
    {
        if (!decoder_) {
            throw std::runtime_error("tarnivex_h264_create failed");
        }
    }
    ~LibraryDecoder() { tarnivex_h264_destroy(decoder_); }
    LibraryDecoder(const LibraryDecoder&) = delete;
    LibraryDecoder& operator=(const LibraryDecoder&) = delete;

    void Flush() { tarnivex_h264_flush(decoder_); }

    int Decode(const Bytes& unit)
    {
        tarnivex_h264_send(decoder_, unit.data(), static_cast<std::int32_t>(unit.size()));
        int pictures = 0;
        tarnivex_h264_frame frame{};
        // 1 means a picture was delivered; any other result ends the loop.
        while (tarnivex_h264_receive(decoder_, &frame) == 1) {
            benchmark::DoNotOptimize(frame.y_plane);
            ++pictures;
        }
        return pictures;
    }

private:
    tarnivex_h264_decoder* decoder_;
};

// One iteration decodes the whole clip from its IDR picture on; the decoder and its threads are made once.
template <typename Decoder> void DecodeClip(benchmark::State& state, Decoder& decoder, const ScreenClip& clip)
{
    std::int64_t pictures = 0;
    for (auto _ : state) {
        // The previous pass ended on the clip's last picture; without the flush its state would
        // carry over into the new start.
        decoder.Flush();
        for (const Bytes& unit : clip.accessUnits) {
            pictures += decoder.Decode(unit);
        }
    }
    // Each access unit must yield exactly one picture: 4 iterations over 90 units have to give
    // 360. Without this check a decoder that skips or holds back pictures would look fast.
    if (pictures != state.iterations() * static_cast<std::int64_t>(clip.accessUnits.size())) {
        state.SkipWithError("pictures went missing");
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate);
}

// The flush is inside the timed stretch for both decoders alike. Picture counts are ignored here;
// DecodeClip checks them.
template <typename Decoder> double SecondsForClip(Decoder& decoder, const ScreenClip& clip)
{
    const auto start = std::chrono::steady_clock::now();
    decoder.Flush();
    for (const Bytes& unit : clip.accessUnits) {
        decoder.Decode(unit);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The library and plain libavcodec take turns on the clip, so that both see the same load of the
// machine; the ratio is the median over all turns of library rate / plain rate, with its min and max.
void DecodeClipInTurns(benchmark::State& state, LibraryDecoder& library, PlainDecoder& plain,
                       const ScreenClip& clip)
{
    // The turns compare rates, not times: 90 units in 0.3 s make 300 a second, and a ratio above 1
    // means the library is the faster.
    const double frames = static_cast<double>(clip.accessUnits.size());
    Kestova::Bench::TurnFigures figures;
    for (auto _ : state)
        figures = Kestova::Bench::InTurns(
            static_cast<int>(state.range(0)), [&] { return frames / SecondsForClip(library, clip); },
            [&] { return frames / SecondsForClip(plain, clip); });
    // The two medians are taken separately, so their quotient need not equal the reported ratio.
    state.counters["library_fps"] = Kestova::Bench::SpreadOf(figures.Ours).Median;
    state.counters["plain_fps"] = Kestova::Bench::SpreadOf(figures.Baseline).Median;
    Kestova::Bench::ReportRatio(state, clip.name + ": decode rate of libtarnivex_h264 (target >= 0.98)",
                                "plain libavcodec set up the same way (slice threads, low delay)", figures);
}

// Collects the median frame rate of every benchmark for the closing summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Repeated benchmarks are kept by their median only; those run once have no aggregates
            // and are taken as they are. Without this test, other aggregates such as the deviation
            // would overwrite the median under the same key.
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (single || run.aggregate_name == "median") {
                for (const auto& [counter, value] : run.counters) {
                    // The function name leaves out arguments and options, so the key is
                    // "Turns/1080p.ratio" whatever number of turns was passed. PrintSummary builds
                    // the same strings, so renaming a benchmark means changing both.
                    values_[run.run_name.function_name + "." + counter] = value.value;
                }
            }
        }
    }

    void PrintSummary(const std::vector<std::string>& clips) const
    {
        std::printf("\n%-8s %12s %11s %12s %11s %12s %10s %10s\n", "clip", "library fps", "library ms",
                    "plain fps", "plain ms", "1-thread fps", "lib/plain", "threads/1");
        for (const std::string& clip : clips) {
            const double library = Value("Library/" + clip + ".fps");
            const double plain = Value("Plain/" + clip + ".fps");
            const double single = Value("PlainOneThread/" + clip + ".fps");
            // With 300 fps on slice threads and 100 on one, the last column shows 3.00. The test
            // on single avoids dividing by zero when that benchmark did not run.
            std::printf("%-8s %12.1f %11.3f %12.1f %11.3f %12.1f %10.3f %10.2f\n", clip.c_str(), library,
                        Milliseconds(library), plain, Milliseconds(plain), single,
                        Value("Turns/" + clip + ".ratio"), single > 0 ? plain / single : 0.0);
        }
        std::printf(
            "lib/plain: library rate over plain libavcodec, median of alternating turns (target >= 0.98).\n"
            "threads/1: slice threads (automatic count) over one thread, plain libavcodec.\n");
        Kestova::Bench::PrintRatios();
    }

private:
    static double Milliseconds(double fps) { return fps > 0 ? 1000.0 / fps : 0.0; }
    // A benchmark left out by a command-line filter has no entry and shows as 0 in the table.
    double Value(const std::string& name) const
    {
        const auto found = values_.find(name);
        return found == values_.end() ? 0.0 : found->second;
    }
    std::map<std::string, double> values_;
};

} // namespace
} // namespace Tarnivex::DecoderBench

int main(int argc, char** argv)
{
    using namespace Tarnivex::DecoderBench;
    // Takes the benchmark flags out of the arguments, and has to come before the benchmarks are
    // run.
    benchmark::Initialize(&argc, argv);

    // Clips and decoders are declared here because the registered lambdas hold pointers and
    // references to them until the run is over. Each clip has its own allocation, so its address
    // stays the same when the vector grows.
    std::vector<std::unique_ptr<ScreenClip>> clips;
    clips.push_back(std::make_unique<ScreenClip>(MakeScreenClip("1080p", 1920, 1080, 90)));
    clips.push_back(std::make_unique<ScreenClip>(MakeScreenClip("4K", 3840, 2160, 45)));
    LibraryDecoder library;
    PlainDecoder plain(0);
    PlainDecoder oneThread(1);

    std::vector<std::string> names;
    for (const auto& clip : clips) {
        names.push_back(clip->name);
        const ScreenClip* c = clip.get();
        const auto setUp = [](benchmark::internal::Benchmark* b) {
            // Wall time is needed because the slice threads work outside the measuring thread,
            // whose CPU time would miss them. Three repetitions supply the median that
            // SummaryReporter looks for.
            b->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
        };
        setUp(
            benchmark::RegisterBenchmark(("Library/" + c->name).c_str(),
                                         [&library, c](benchmark::State& s) { DecodeClip(s, library, *c); }));
        setUp(benchmark::RegisterBenchmark(("Plain/" + c->name).c_str(),
                                           [&plain, c](benchmark::State& s) { DecodeClip(s, plain, *c); }));
        setUp(benchmark::RegisterBenchmark(
            ("PlainOneThread/" + c->name).c_str(),
            [&oneThread, c](benchmark::State& s) { DecodeClip(s, oneThread, *c); }));
        // Registered without setUp, as the median is formed inside over the turns: a clip of 90
        // units gets 30 pairs, one of 45 gets 20. A single run also reaches the reporter as a
        // plain iteration, which it accepts.
        benchmark::RegisterBenchmark(
            ("Turns/" + c->name).c_str(),
            [&library, &plain, c](benchmark::State& s) { DecodeClipInTurns(s, library, plain, *c); })
            ->Arg(c->accessUnits.size() > 60 ? 30 : 20) // pairs of turns
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Must follow the run, since the values are collected while the benchmarks report.
    reporter.PrintSummary(names);
    benchmark::Shutdown();
    return 0;
}
