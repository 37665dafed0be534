// 1,000 support requests and 1,000 devices, read and written through AppJsonContext, against a plain
// nlohmann::ordered_json parse and dump of the same bytes (the JSON type the context reads into). Prints MB/s
// per case, and the ratio of the two times as the median, min and max over interleaved turns.

#include "contracts/AppJsonContext.h"
#include "contracts/DeviceContracts.h"
#include "contracts/SupportContracts.h"

#include "support/Turns.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

using namespace Tarnivex::Contracts;

namespace {

// Makes an id that is the same on each run: i goes into the first field and salt into the second,
// so records differ by i and the id fields of one record by salt. The last byte wraps at 256 but
// the first field does not, so Id(300, 1) starts with 3f25060c, ends in 2c and still differs from
// Id(44, 1).
QUuid Id(int i, int salt)
{
    return QUuid(static_cast<uint>(0x3f2504e0 + i), static_cast<ushort>(salt), 0x11d3, 0x9a, 0x0c, 0x03, 0x05,
                 0xe8, 0x2c, 0x33, static_cast<uchar>(i));
}

// Steps by 61.237 s so that neighbouring records differ in minutes, seconds and milliseconds. A
// negative i is fine: Devices passes i - 100'000, which lands about 71 days before the base time.
DateTimeOffset Time(int i)
{
    return DateTimeOffset::FromUnixMilliseconds(1'772'000'000'000LL + i * 61'237LL, 60);
}

QByteArray SupportRequests()
{
    // The elements are optional because Context and InTurns read the payload back as
    // List<std::optional<T>>; the two types have to stay in step.
    std::vector<std::optional<SupportRequestDto>> items;
    for (int i = 0; i < 1000; ++i) {
        // Every seventh agent gets a user name with a non-ASCII letter, so the payload is not
        // plain ASCII throughout.
        const SupportAgentDto agent(
            QStringLiteral("PC-%1").arg(i),
            i % 7 ? QStringLiteral("user%1").arg(i) : QStringLiteral("Accès permanent"),
            QStringLiteral("Windows 11 Pro 23H2"), QStringLiteral("3.2.%1").arg(i % 10),
            QStringLiteral("203.0.113.%1").arg(i % 255), i % 3 != 0, Time(i), QStringLiteral("windows"),
            QStringLiteral("CH"), false);
        // The remainders of i vary the shape of the records: odd ones are active and carry a start
        // time, even ones wait without one, and every fifth has the closing texts and a list of
        // names. 600 - i % 600 stays within 1 to 600: i = 599 gives 1 and i = 600 gives 600 again.
        // The quotes and the newline in the printer text force escapes on writing and on reading.
        items.emplace_back(SupportRequestDto(
            Id(i, 1), QStringLiteral("%1").arg(10'000'000 + i),
            i % 2 ? QStringLiteral("active") : QStringLiteral("waiting"), Time(i), Time(i + 600),
            600 - i % 600, i % 2 ? std::optional(Time(i + 30)) : std::nullopt,
            QStringLiteral("198.51.100.%1").arg(i % 255), agent, QStringLiteral("granted"), QString(),
            QString(), Id(i, 2), false, i % 5 ? QString() : QStringLiteral("Closed by the user"),
            i % 5 ? QString() : QStringLiteral("closed_by_user"),
            i % 5 ? nullptr : MakeList<QString>({QStringLiteral("Ben")}),
            QStringLiteral("Printer \"B2\" offline\n"), QString(), QString(), QString()));
    }
    return AppJsonContext::Write(MakeList(std::move(items)));
}

QByteArray Devices()
{
    std::vector<std::optional<DeviceDto>> items;
    for (int i = 0; i < 1000; ++i) {
        // One device in four has both the second person's id and the name "Ben"; the two share the
        // test i % 4, so neither appears without the other.
        items.emplace_back(
            DeviceDto(Id(i, 3), QStringLiteral("Reception %1").arg(i), QStringLiteral("PC-REC-%1").arg(i),
                      QStringLiteral("Windows 10 Enterprise"), QStringLiteral("3.2.1"), i % 2 == 0, Time(i),
                      Time(i - 100'000), Id(i, 4), QStringLiteral("Ana Roth"), false,
                      i % 4 ? std::nullopt : std::optional(Id(i, 5)),
                      i % 4 ? QString() : QStringLiteral("Ben"), QStringLiteral("3.3.0"),
                      QStringLiteral("available"), QString(), std::nullopt, QString(), nullptr, i % 3 == 0));
    }
    return AppJsonContext::Write(MakeList(std::move(items)));
}

// Both payloads are built on the first call, whichever is asked for, and live until the program
// ends, so callers may keep the reference. They take it before their timed loop, which keeps the
// building out of the figures. 0 means support requests, any other value devices.
const QByteArray& Payload(int which)
{
    static const QByteArray support = SupportRequests();
    static const QByteArray devices = Devices();
    return which == 0 ? support : devices;
}

template <class T> void Context(benchmark::State& state)
{
    // Any T other than SupportRequestDto gets the device payload, so a third type needs its own
    // entry in Payload and its own case here.
    const QByteArray& bytes = Payload(std::is_same_v<T, SupportRequestDto> ? 0 : 1);
    for (auto _ : state) {
        const auto list = AppJsonContext::Read<List<std::optional<T>>>(bytes);
        QByteArray out = AppJsonContext::Write(list);
        benchmark::DoNotOptimize(out.data());
    }
    // The payload counts once per iteration although it is both read and written, so the MB/s are
    // those of the round trip. Plain counts the same way, which makes the two comparable.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
}

// The same JSON type as the context's documents: member order kept, as the context keeps it.
void Plain(benchmark::State& state, int which)
{
    const QByteArray& bytes = Payload(which);
    for (auto _ : state) {
        const auto document = nlohmann::ordered_json::parse(bytes.begin(), bytes.end());
        std::string out = document.dump();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
}

// Seconds for `rounds` reads and writes of the payload by `work`.
template <class F> double Seconds(int rounds, F work)
{
    // The steady clock cannot jump when the system time is set, which would spoil a short sample.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The context and the bare parse and dump take turns on the same bytes; the ratio is the context's time
// over the bare one's (the aim: at most 1.5), median of the turns.
template <class T> void InTurns(benchmark::State& state)
{
    const int which = std::is_same_v<T, SupportRequestDto> ? 0 : 1;
    const QByteArray& bytes = Payload(which);
    // Both sides use the same number of passes per sample, so it cancels out of the ratio while
    // making each sample longer and less noisy.
    constexpr int Rounds = 3;
    // Declared outside the loop because the report below needs it afterwards. A further iteration
    // would replace the figures, not add to them.
    Kestova::Bench::TurnFigures figures;
    for (auto _ : state) {
        // The context comes first and the bare parse second; swapping them would turn the ratio
        // upside down.
        figures = Kestova::Bench::InTurns(
            15,
            [&] {
                return Seconds(Rounds, [&] {
                    const auto list = AppJsonContext::Read<List<std::optional<T>>>(bytes);
                    QByteArray out = AppJsonContext::Write(list);
                    benchmark::DoNotOptimize(out.data());
                });
            },
            [&] {
                return Seconds(Rounds, [&] {
                    const auto document = nlohmann::ordered_json::parse(bytes.begin(), bytes.end());
                    std::string out = document.dump();
                    benchmark::DoNotOptimize(out.data());
                });
            });
    }
    const std::string name = which == 0 ? "SupportRequests" : "Devices";
    Kestova::Bench::ReportRatio(state,
                                name + ": time of the context's read and write (" +
                                    std::to_string(bytes.size() / 1024) + " KiB)",
                                "nlohmann::ordered_json parse and dump of the same bytes", figures);
}

} // namespace

BENCHMARK(Context<SupportRequestDto>)->Name("Context/SupportRequests")->Unit(benchmark::kMillisecond);
// The last argument is the payload number and has to match the name: 0 for support requests, 1 for
// devices.
BENCHMARK_CAPTURE(Plain, SupportRequests, 0)->Name("Plain/SupportRequests")->Unit(benchmark::kMillisecond);
BENCHMARK(Context<DeviceDto>)->Name("Context/Devices")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Plain, Devices, 1)->Name("Plain/Devices")->Unit(benchmark::kMillisecond);
// One iteration is enough because the function repeats the work itself: 15 turns of 3 passes, 45
// round trips per side.
BENCHMARK(InTurns<SupportRequestDto>)
    ->Name("Turns/SupportRequests")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(InTurns<DeviceDto>)
    ->Name("Turns/Devices")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv)
{
    return Kestova::Bench::RunBenchmarks(argc, argv);
}
