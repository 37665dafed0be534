#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

namespace Kestova::Bench {

// The median of a figure and its extremes over the turns that gave it.
struct Spread {
    double Median = 0;
    double Min = 0;
    double Max = 0;
    int Count = 0;
};

Spread SpreadOf(std::vector<double> values);

// What each side gave in every turn, and their ratio (ours over the baseline's) turn by turn.
struct TurnFigures {
    std::vector<double> Ours;
    std::vector<double> Baseline;
    std::vector<double> Ratios;
};

// Runs `pairs` pairs of turns, ours and the baseline's, one after the other (A, B, B, A, A, B …: the first of
// each pair alternates, so that neither side always follows the other), so that both see the same load of
// the machine. Each turn returns its figure: a rate, or a time, as long as both sides give the same kind.
TurnFigures InTurns(int pairs, const std::function<double()>& ours, const std::function<double()>& baseline);

// Puts the ratio's median, min and max and the number of turns among the benchmark's counters (named from
// `counter`: "ratio", "ratio_min", "ratio_max"), and keeps a line naming the figure and its baseline, printed
// by PrintRatios.
void ReportRatio(benchmark::State& state, const std::string& name, const std::string& baseline,
                 const TurnFigures& figures, const std::string& counter = "ratio");

// Prints every ratio kept, with what its baseline is; after the benchmarks' table.
void PrintRatios();

// A benchmark program's main: runs the benchmarks the command line asks for, then prints the ratios.
int RunBenchmarks(int argc, char** argv);

} // namespace Kestova::Bench
