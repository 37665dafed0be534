// The agent messages the console reads and writes most often, against nlohmann's parse and dump of the same
// texts: the aim is at most 1.5 × their time. Each figure is per message.
#include "protocols/InputProtocol.h"
#include "protocols/PointerProtocol.h"
#include "protocols/ScreenFeedback.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

using namespace Tarnivex::Contracts::Screen;

namespace {

const std::string Position =
    R"({"v":1,"t":"pos","x":1534,"y":812,"w":1920,"h":1080,"vis":1,"s":4815162342,"i":1})";
const std::string Pong =
    R"({"v":1,"t":"pong","id":1742,"s":[{"i":0,"r":2389410034,"e50":8.25,"e95":21.5,"enc":"x264"},)"
    R"({"i":1,"r":2389410998,"e50":9.5,"e95":24,"enc":"x264"}],"rr":1000})";

void ReadPosition(benchmark::State& state)
{
    const QByteArrayView bytes(Position.data(), static_cast<qsizetype>(Position.size()));
    PointerPosition position{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(PointerProtocol::TryParsePosition(bytes, position));
        benchmark::DoNotOptimize(position);
    }
}

void ParsePositionWithNlohmann(benchmark::State& state)
{
    for (auto _ : state) {
        auto json = nlohmann::json::parse(Position);
        benchmark::DoNotOptimize(json);
    }
}

void ReadPong(benchmark::State& state)
{
    const QByteArrayView bytes(Pong.data(), static_cast<qsizetype>(Pong.size()));
    std::int32_t id = 0;
    std::vector<ScreenClock> clocks;
    std::optional<std::int32_t> interval;
    for (auto _ : state) {
        benchmark::DoNotOptimize(LatencyProtocol::TryParsePong(bytes, id, clocks, interval));
        benchmark::DoNotOptimize(clocks);
    }
}

void ParsePongWithNlohmann(benchmark::State& state)
{
    for (auto _ : state) {
        auto json = nlohmann::json::parse(Pong);
        benchmark::DoNotOptimize(json);
    }
}

void WriteMove(benchmark::State& state)
{
    double x = 0.125;
    for (auto _ : state) {
        QString text = InputProtocol::MoveMessage(1, x, 0.5);
        benchmark::DoNotOptimize(text);
        x = x < 0.9 ? x + 0.0001 : 0.125;
    }
}

void DumpMoveWithNlohmann(benchmark::State& state)
{
    double x = 0.125;
    for (auto _ : state) {
        const nlohmann::json json = {{"v", 1}, {"t", "move"}, {"i", 1}, {"x", x}, {"y", 0.5}};
        std::string text = json.dump();
        benchmark::DoNotOptimize(text);
        x = x < 0.9 ? x + 0.0001 : 0.125;
    }
}

} // namespace

BENCHMARK(ReadPosition);
BENCHMARK(ParsePositionWithNlohmann);
BENCHMARK(ReadPong);
BENCHMARK(ParsePongWithNlohmann);
BENCHMARK(WriteMove);
BENCHMARK(DumpMoveWithNlohmann);

BENCHMARK_MAIN();
