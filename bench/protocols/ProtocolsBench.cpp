// The agent messages the console reads and writes most often, beside a bare baseline doing the same work:
// for reading, nlohmann's parse of the same text with the same fields taken out and checked; for writing, the
// same text appended by hand (std::to_chars for the numbers, rounded to five decimals as the protocol does)
// into the same QString. The aim is at most 1.5 × the baseline's time. Each figure is per message; the ratios
// are medians of interleaved turns, once both sides are seen to give the same fields and the same text.
#include "protocols/InputProtocol.h"
#include "protocols/PointerProtocol.h"
#include "protocols/ScreenFeedback.h"

#include "support/Turns.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <chrono>
#include <string>
#include <string_view>

using namespace Tarnivex::Contracts::Screen;

namespace {

// The "s" value is larger than 32 bits can hold, so both readers must keep the sequence in 64
// bits.
const std::string Position =
    R"({"v":1,"t":"pos","x":1534,"y":812,"w":1920,"h":1080,"vis":1,"s":4815162342,"i":1})";
// Both "r" values are above 2,147,483,647, the largest signed 32-bit number, so they fit only an
// unsigned timestamp. One "e95" is written as the whole number 24, so that field has to accept
// integers as well as fractions.
const std::string Pong =
    R"({"v":1,"t":"pong","id":1742,"s":[{"i":0,"r":2389410034,"e50":8.25,"e95":21.5,"enc":"x264"},)"
    R"({"i":1,"r":2389410998,"e50":9.5,"e95":24,"enc":"x264"}],"rr":1000})";

// Reads through a view of the constant, so no copy of the text is counted in the protocol's time.
bool ReadPositionOurs(PointerPosition& position)
{
    const QByteArrayView bytes(Position.data(), static_cast<qsizetype>(Position.size()));
    return PointerProtocol::TryParsePosition(bytes, position);
}

// The fields the protocol takes out, with the same checks of version, type, kinds and ranges (a screen side
// from 1 to 16,384, the screen from 0 to 3).
bool ReadPositionBare(PointerPosition& position)
{
    const auto json = nlohmann::json::parse(Position, nullptr, false);
    // With exceptions turned off, a failed parse gives a discarded value, which is not an object.
    // That test has to come first, because value() throws when called on anything but an object.
    if (!json.is_object() || json.value("v", 0) != 1 || json.value("t", "") != "pos")
        return false;
    for (const char* key : {"x", "y", "w", "h", "vis", "s"})
        if (!json.contains(key) || !json[key].is_number_integer())
            return false;
    // The fields are filled in before the ranges are checked, so the position means something only
    // when the function returns true.
    position.X = json["x"].get<std::int32_t>();
    position.Y = json["y"].get<std::int32_t>();
    position.ScreenWidth = json["w"].get<std::int32_t>();
    position.ScreenHeight = json["h"].get<std::int32_t>();
    position.Visible = json["vis"].get<int>() != 0;
    position.Sequence = json["s"].get<std::int64_t>();
    // The sides are read again in 64 bits, because the narrowed fields could hide a bad value:
    // 4294967297 becomes 1 in 32 bits and would pass.
    for (const char* side : {"w", "h"})
        if (const auto value = json[side].get<std::int64_t>(); value < 1 || value > 16384)
            return false;
    std::int32_t screen = 0;
    // A missing "i" means screen 0. A number with a fraction, such as 1.5, is also taken as screen
    // 0, while text or any other type refuses the message.
    if (const auto i = json.find("i"); i != json.end()) {
        if (!i->is_number())
            return false;
        screen = i->is_number_integer() ? i->get<std::int32_t>() : 0;
        if (screen < 0 || screen > 3)
            return false;
    }
    position.Screen = screen;
    return true;
}

// What a pong message yields, held together so that both readers fill the same thing and
// SameReading can compare them field by field. An empty interval means the message gave no whole
// number for "rr".
struct PongFields {
    std::int32_t id = 0;
    std::vector<ScreenClock> clocks;
    std::optional<std::int32_t> interval;
};

bool ReadPongOurs(PongFields& pong)
{
    const QByteArrayView bytes(Pong.data(), static_cast<qsizetype>(Pong.size()));
    return LatencyProtocol::TryParsePong(bytes, pong.id, pong.clocks, pong.interval);
}

bool ReadPongBare(PongFields& pong)
{
    const auto json = nlohmann::json::parse(Pong, nullptr, false);
    if (!json.is_object() || json.value("v", 0) != 1 || json.value("t", "") != "pong" ||
        !json.contains("id") || !json["id"].is_number_integer())
        return false;
    pong.id = json["id"].get<std::int32_t>();
    // The benchmarks pass the same PongFields on every run, so the clocks of the previous message
    // must go first. Clearing keeps the vector's capacity, so later runs do not allocate it again.
    pong.clocks.clear();
    const auto screens = json.find("s");
    if (screens == json.end() || !screens->is_array())
        return false;
    // An absent field is accepted, and so is any kind of number; a field present with another
    // type, null included, refuses the message.
    const auto missingOrNumber = [](const nlohmann::json& object, const char* key) {
        const auto found = object.find(key);
        return found == object.end() || found->is_number();
    };
    // As the protocol: at most four clocks, and a malformed one among them refuses the message.
    for (const auto& item : *screens) {
        // The loop stops before looking at a fifth item, so even a malformed one there does not
        // refuse the message.
        if (pong.clocks.size() == 4)
            break;
        if (!item.is_object())
            return false;
        const auto i = item.find("i");
        const auto r = item.find("r");
        // The ranges are tested on 64-bit values before the narrowing below. The parser stores
        // whole numbers without a minus sign as unsigned, so a negative or fractional "r" already
        // fails the type test.
        if (i == item.end() || !i->is_number_integer() || i->get<std::int64_t>() < 0 ||
            i->get<std::int64_t>() > 3 || r == item.end() || !r->is_number_unsigned() ||
            r->get<std::uint64_t>() > 0xffffffffU || !missingOrNumber(item, "e50") ||
            !missingOrNumber(item, "e95"))
            return false;
        ScreenClock clock;
        clock.Screen = i->get<std::int32_t>();
        clock.RtpTimestamp = r->get<std::uint32_t>();
        clock.EncodeMedianMilliseconds = item.value("e50", 0.0);
        clock.EncodeP95Milliseconds = item.value("e95", 0.0);
        // An encoder that is missing or not text leaves the name empty instead of refusing the
        // message, and a long name is cut to 100 UTF-16 units.
        if (const auto encoder = item.find("enc"); encoder != item.end() && encoder->is_string())
            clock.Encoder = QString::fromStdString(encoder->get<std::string>()).left(100);
        pong.clocks.push_back(std::move(clock));
    }
    if (!missingOrNumber(json, "rr"))
        return false;
    // Reset for the same reason as the clocks: a message without "rr" must not keep the interval
    // of the one before. A fractional "rr" passes the check above but leaves the interval empty.
    pong.interval.reset();
    if (const auto rr = json.find("rr"); rr != json.end() && rr->is_number_integer())
        pong.interval = rr->get<std::int32_t>();
    return true;
}

// The screen number and y are fixed to the values WriteMoveBare writes out by hand; only x varies,
// and both texts have to stay equal.
QString WriteMoveOurs(double x)
{
    return InputProtocol::MoveMessage(1, x, 0.5);
}

// A coordinate as the protocol writes it: clamped to 0 … 1, five decimals at most, no trailing zeros.
void AppendFraction(std::string& out, double value)
{
    // Written as a negation so that NaN, for which every comparison is false, also gives 0.
    if (!(value > 0)) {
        out += '0';
        return;
    }
    if (value >= 1) {
        out += '1';
        return;
    }
    char digits[32];
    // The value lies strictly between 0 and 1 here, so the text is at most seven characters long.
    // 0.123456789 gives 0.12346 and 0.125 gives 0.12500.
    const auto written = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 5);
    std::string_view text(digits, static_cast<std::size_t>(written.ptr - digits));
    // The point stops the loop, so the digit before it is never removed. 0.12500 becomes 0.125,
    // and 0.999999, rounded to 1.00000, becomes "1." here and then 1.
    while (text.back() == '0')
        text.remove_suffix(1);
    if (text.back() == '.')
        text.remove_suffix(1);
    out += text;
}

QString WriteMoveBare(double x)
{
    std::string out = R"({"v":1,"t":"move","x":)";
    AppendFraction(out, x);
    out += R"(,"y":)";
    AppendFraction(out, 0.5);
    out += R"(,"s":1})";
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

// The result and the filled position are both passed to DoNotOptimize, so the compiler cannot drop
// the reading as unused work. The three readers below do the same.
void ReadPosition(benchmark::State& state)
{
    PointerPosition position{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadPositionOurs(position));
        benchmark::DoNotOptimize(position);
    }
}

void ReadPositionWithNlohmann(benchmark::State& state)
{
    PointerPosition position{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadPositionBare(position));
        benchmark::DoNotOptimize(position);
    }
}

void ReadPong(benchmark::State& state)
{
    PongFields pong;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadPongOurs(pong));
        benchmark::DoNotOptimize(pong);
    }
}

void ReadPongWithNlohmann(benchmark::State& state)
{
    PongFields pong;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadPongBare(pong));
        benchmark::DoNotOptimize(pong);
    }
}

// The writer is a template argument, so each instance calls its own function directly and not
// through a pointer chosen at run time.
template <QString (*Write)(double)> void WriteMove(benchmark::State& state)
{
    double x = 0.125;
    for (auto _ : state) {
        QString text = Write(x);
        benchmark::DoNotOptimize(text);
        // Moves x in small steps from 0.125 to about 0.9 and back to the start, so the digits to
        // format change from run to run.
        x = x < 0.9 ? x + 0.0001 : 0.125;
    }
}

// Seconds for `count` runs of `work`.
template <class F> double Seconds(int count, F work)
{
    // The clock is read only once before and once after all the runs, so its own cost is spread
    // over `count` messages. The work receives the index of its run, which the move writers use to
    // vary their value.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        work(i);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Messages in one timed turn, and the number of pairs of turns asked of InTurns.
constexpr int PerTurn = 5'000;
constexpr int Pairs = 25;

// Both readers take the same fields out, or the comparison says nothing.
bool SameReading(benchmark::State& state)
{
    PointerPosition ours{};
    PointerPosition bare{};
    PongFields oursPong;
    PongFields barePong;
    // The readings come before the comparisons that use them, since || stops at the first failure.
    // The constants never change, so one check before the timing is enough.
    if (!ReadPositionOurs(ours) || !ReadPositionBare(bare) || !(ours == bare) || !ReadPongOurs(oursPong) ||
        !ReadPongBare(barePong) || oursPong.id != barePong.id || oursPong.clocks != barePong.clocks ||
        oursPong.interval != barePong.interval) {
        state.SkipWithError("the baseline does not read the same fields as the protocol");
        return false;
    }
    return true;
}

void PositionInTurns(benchmark::State& state)
{
    // SkipWithError has already marked the benchmark as failed, so it must return without entering
    // the timing loop.
    if (!SameReading(state))
        return;
    PointerPosition position{};
    // Declared outside the loop because the report after it needs the figures. The loop itself
    // runs once, as registered below; the repetition happens inside InTurns.
    Kestova::Bench::TurnFigures figures;
    for (auto _ : state)
        figures = Kestova::Bench::InTurns(
            Pairs,
            [&] {
                return Seconds(PerTurn, [&](int) { benchmark::DoNotOptimize(ReadPositionOurs(position)); });
            },
            [&] {
                return Seconds(PerTurn, [&](int) { benchmark::DoNotOptimize(ReadPositionBare(position)); });
            });
    Kestova::Bench::ReportRatio(state, "reading \"pos\": time of PointerProtocol::TryParsePosition",
                                "nlohmann::json parse with the same fields taken out and checked", figures);
}

void PongInTurns(benchmark::State& state)
{
    if (!SameReading(state))
        return;
    PongFields pong;
    Kestova::Bench::TurnFigures figures;
    for (auto _ : state)
        figures = Kestova::Bench::InTurns(
            Pairs,
            [&] { return Seconds(PerTurn, [&](int) { benchmark::DoNotOptimize(ReadPongOurs(pong)); }); },
            [&] { return Seconds(PerTurn, [&](int) { benchmark::DoNotOptimize(ReadPongBare(pong)); }); });
    Kestova::Bench::ReportRatio(state, "reading \"pong\": time of LatencyProtocol::TryParsePong",
                                "nlohmann::json parse with the same fields and clocks taken out and checked",
                                figures);
}

void MoveInTurns(benchmark::State& state)
{
    // One value with three decimals, one with a single decimal and one that must be rounded to
    // five, so that both the trimming of zeros and the rounding are compared.
    for (const double x : {0.125, 0.5, 0.123456789}) {
        if (WriteMoveOurs(x) != WriteMoveBare(x)) {
            state.SkipWithError(("the baseline writes another text: " + WriteMoveBare(x).toStdString() +
                                 " for " + WriteMoveOurs(x).toStdString())
                                    .c_str());
            return;
        }
    }
    Kestova::Bench::TurnFigures figures;
    const auto write = [](QString (*writer)(double)) {
        return Seconds(PerTurn, [writer](int i) {
            // The index starts at 0 in each turn, so both writers get the same values, from 0.125
            // up to 0.27497 at the last of 5,000 messages. The step changes the fifth decimal, so
            // the texts differ in length.
            QString text = writer(0.125 + 0.00003 * i);
            benchmark::DoNotOptimize(text);
        });
    };
    for (auto _ : state)
        figures = Kestova::Bench::InTurns(
            Pairs, [&] { return write(WriteMoveOurs); }, [&] { return write(WriteMoveBare); });
    Kestova::Bench::ReportRatio(
        state, "writing \"move\": time of InputProtocol::MoveMessage",
        "the same text appended by hand (std::to_chars, five decimals) into a QString", figures);
}

} // namespace

// These time each side on its own; the ratios come from the Turns benchmarks further down.
BENCHMARK(ReadPosition);
BENCHMARK(ReadPositionWithNlohmann);
BENCHMARK(ReadPong);
BENCHMARK(ReadPongWithNlohmann);
BENCHMARK(WriteMove<WriteMoveOurs>)->Name("WriteMove");
BENCHMARK(WriteMove<WriteMoveBare>)->Name("WriteMoveByHand");
// One iteration is enough because a single pass already holds all the pairs of turns; more would
// repeat the whole comparison and keep only the last figures.
BENCHMARK(PositionInTurns)
    ->Name("Turns/ReadPosition")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PongInTurns)->Name("Turns/ReadPong")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(MoveInTurns)->Name("Turns/WriteMove")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return Kestova::Bench::RunBenchmarks(argc, argv);
}
