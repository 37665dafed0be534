/*
 * Measures two sides in alternating turns and reduces their ratios to a median and extremes.
 * InTurns gathers the figures, ReportRatio puts their spread in the benchmark's counters and keeps
 * it in a process-wide list, and PrintRatios reads that list once the benchmarks have run.
 */
#include "Turns.h"

#include <algorithm>
#include <cstdio>

namespace Kestova::Bench {

namespace {

struct Kept {
    std::string Name;
    std::string Baseline;
    Spread Ratio;
};

std::vector<Kept>& KeptRatios()
{
    static std::vector<Kept> kept;
    return kept;
}

} // namespace

Spread SpreadOf(std::vector<double> values)
{
    Spread spread;
    if (values.empty())
        return spread;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // For an even count the two middle values are averaged: 1, 2, 3, 4 gives (2 + 3) / 2 = 2.5.
    spread.Median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    spread.Min = values.front();
    spread.Max = values.back();
    spread.Count = static_cast<int>(n);
    return spread;
}

TurnFigures InTurns(int pairs, const std::function<double()>& ours, const std::function<double()>& baseline)
{
    TurnFigures figures;
    for (int i = 0; i < pairs; ++i) {
        double a = 0;
        double b = 0;
        if (i % 2 == 0) {
            a = ours();
            b = baseline();
        } else {
            b = baseline();
            a = ours();
        }
        figures.Ours.push_back(a);
        figures.Baseline.push_back(b);
        // A baseline of 0 gives a ratio of 0 instead of a division by zero, and that 0 still
        // counts in the spread.
        figures.Ratios.push_back(b != 0 ? a / b : 0);
    }
    return figures;
}

void ReportRatio(benchmark::State& state, const std::string& name, const std::string& baseline,
                 const TurnFigures& figures, const std::string& counter)
{
    const Spread ratio = SpreadOf(figures.Ratios);
    state.counters[counter] = ratio.Median;
    state.counters[counter + "_min"] = ratio.Min;
    state.counters[counter + "_max"] = ratio.Max;
    // Each ratio stands for two turns, so 3 pairs show as 6. A second report on the same state
    // overwrites this counter.
    state.counters["turns"] = 2.0 * ratio.Count;
    KeptRatios().push_back({name, baseline, ratio});
}

void PrintRatios()
{
    if (KeptRatios().empty())
        return;
    std::printf("\nRatios, median (min … max) over interleaved turns:\n");
    for (const Kept& kept : KeptRatios())
        std::printf("  %s: %.3f (%.3f … %.3f, %d pairs of turns)\n    baseline: %s\n", kept.Name.c_str(),
                    kept.Ratio.Median, kept.Ratio.Min, kept.Ratio.Max, kept.Ratio.Count,
                    kept.Baseline.c_str());
    std::fflush(stdout);
}

int RunBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Has to run before PrintRatios, since the benchmarks fill the list it prints.
    benchmark::RunSpecifiedBenchmarks();
    PrintRatios();
    benchmark::Shutdown();
    return 0;
}

} // namespace Kestova::Bench
