// The device list's load, as figures. 10,000 computers (names in a shuffled order, half of them online, three
// tabs) merged into the section by ApplyList, the second half of its full load, against the baseline of the
// same rows made (with their tab choices) and put into a bare list model already sorted, in one insertion:
// what any load through the model costs at least. Then a reload of the same list in which one computer in a
// hundred went offline (rows that move), and the whole load through the server double on loopback (HTTP, JSON
// and the merge) of 1,700 computers, about as many as the client's 1 MiB answer limit lets through. 15 pairs
// of interleaved turns; times in milliseconds, the ratio ours over the baseline (median, min, max).
#include "DevicesTestFixture.h"
#include "support/Turns.h"

#include "workspace/devices/DeviceItemViewModel.h"
#include "workspace/devices/DeviceTabChoice.h"
#include "workspace/devices/DeviceTabViewModel.h"
#include "workspace/devices/DevicesViewModel.h"
#include "workspace/devices/ObjectListModel.h"

#include "localization/CurrentLanguage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

using Kestova::Testing::Devices::DeviceRecord;
using Tarnivex::Contracts::DeviceDto;
using Tarnivex::Contracts::List;
using Tarnivex::Workspace::DeviceItemViewModel;
using Tarnivex::Workspace::DevicesViewModel;

namespace {

constexpr int Pairs = 15;
constexpr int Large = 10'000;
constexpr int UnderTheLimit = 1'700;

std::vector<DeviceRecord> Records(int count)
{
    std::vector<DeviceRecord> records;
    records.resize(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        DeviceRecord& r = records[std::size_t(i)];
        r.Name = QStringLiteral("Réception %1").arg(i, 5, 10, QLatin1Char('0'));
        r.MachineName = QStringLiteral("PC-REC-%1").arg(i);
        r.IsOnline = i % 2 == 0;
    }
    std::mt19937 random(51);
    std::shuffle(records.begin(), records.end(), random);
    return records;
}

List<std::optional<DeviceDto>> ListOf(const std::vector<DeviceRecord>& records)
{
    std::vector<std::optional<DeviceDto>> items;
    items.reserve(records.size());
    for (const DeviceRecord& r : records)
        items.emplace_back(r.Dto());
    return Tarnivex::Contracts::MakeList(std::move(items));
}

List<std::optional<Tarnivex::Contracts::DeviceTabDto>> Tabs(const std::vector<DeviceRecord>& records)
{
    std::vector<std::optional<Tarnivex::Contracts::DeviceTabDto>> tabs;
    for (int t = 0; t < 3; ++t) {
        std::vector<QUuid> ids;
        for (std::size_t i = std::size_t(t); i < records.size(); i += 7)
            ids.push_back(records[i].Id);
        tabs.emplace_back(Tarnivex::Contracts::DeviceTabDto(QUuid::createUuid(),
                                                            QStringLiteral("Étage %1").arg(t), t,
                                                            Tarnivex::Contracts::MakeList(std::move(ids))));
    }
    return Tarnivex::Contracts::MakeList(std::move(tabs));
}

struct Section {
    explicit Section(Kestova::Testing::DoubleServices& services)
        : profile(services.Profile(0, false)),
          model(
              services.api, &profile,
              [](Tarnivex::Contracts::SupportRequestDto) -> QCoro::Task<> { co_return; }, stop.get_token())
    {
    }
    std::stop_source stop;
    Tarnivex::Contracts::AppUserProfile profile;
    DevicesViewModel model;
};

double Milliseconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

Kestova::Testing::DoubleServices& Services()
{
    static Kestova::Testing::DoubleServices services{std::chrono::seconds(30)};
    static const bool signedIn = (services.SignIn(), true);
    (void)signedIn;
    return services;
}

// Ours: the rows merged through the section's model (made, ordered, inserted, refreshed once).
double ThroughTheModel(const List<std::optional<DeviceDto>>& list,
                       const List<std::optional<Tarnivex::Contracts::DeviceTabDto>>& tabs)
{
    Section section(Services());
    section.model.ApplyTabs(tabs);
    QElapsedTimer timer;
    timer.start();
    section.model.ApplyList(list, section.model.PushCounter());
    const double ms = Milliseconds(timer);
    if (section.model.Devices()->Size() != int(list->size()))
        throw std::runtime_error("rows missing");
    return ms;
}

// The baseline: the same rows made with the same tab choices, sorted by the same order with their collation
// keys, and put into a bare list model in one insertion.
double BareListModel(const List<std::optional<DeviceDto>>& list,
                     const List<std::optional<Tarnivex::Contracts::DeviceTabDto>>& tabs)
{
    Section section(Services());
    section.model.ApplyTabs(tabs);
    QList<Tarnivex::Workspace::DeviceTabViewModel*> own;
    for (int i = 1; i < section.model.Tabs()->Size(); ++i)
        own.append(section.model.Tabs()->As<Tarnivex::Workspace::DeviceTabViewModel>(i));
    const auto file = [](Tarnivex::Workspace::DeviceTabChoice*, bool) -> QCoro::Task<> { co_return; };
    QCollator collator(Tarnivex::Localization::CurrentLanguage::FormatLocale());
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    Tarnivex::Workspace::ObjectListModel bare;
    QElapsedTimer timer;
    timer.start();
    QList<DeviceItemViewModel*> rows;
    rows.reserve(list->size());
    for (const auto& device : *list) {
        rows.append(new DeviceItemViewModel(*device, false, section.profile.Id(),
                                            Tarnivex::Core::TimeSource::System()));
        rows.back()->SetTabs(own, file);
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const DeviceItemViewModel* a, const DeviceItemViewModel* b) {
                         if (a->IsOnline() != b->IsOnline())
                             return a->IsOnline();
                         return a->NameKey(collator).compare(b->NameKey(collator)) < 0;
                     });
    bare.InsertRange(0, QList<QObject*>(rows.begin(), rows.end()));
    return Milliseconds(timer);
}

void Load(benchmark::State& state)
{
    const auto records = Records(Large);
    const auto list = ListOf(records);
    const auto tabs = Tabs(records);
    for (auto _ : state) {
        const auto figures = Kestova::Bench::InTurns(
            Pairs, [&] { return ThroughTheModel(list, tabs); }, [&] { return BareListModel(list, tabs); });
        const auto ours = Kestova::Bench::SpreadOf(figures.Ours);
        const auto bare = Kestova::Bench::SpreadOf(figures.Baseline);
        state.counters["ms"] = ours.Median;
        state.counters["ms_max"] = ours.Max;
        state.counters["bare_ms"] = bare.Median;
        Kestova::Bench::ReportRatio(state, "10,000 computers loaded through the section's model",
                                    "the same rows sorted into a bare list model in one insertion", figures);
    }
}

// A reload of the same 10,000 in which one in a hundred went offline: those rows move below the online ones.
void Reload(benchmark::State& state)
{
    auto records = Records(Large);
    const auto first = ListOf(records);
    for (std::size_t i = 0; i < records.size(); i += 100)
        records[i].IsOnline = false;
    const auto second = ListOf(records);
    std::vector<double> times;
    for (auto _ : state) {
        for (int turn = 0; turn < Pairs; ++turn) {
            Section section(Services());
            section.model.ApplyList(first, section.model.PushCounter());
            QElapsedTimer timer;
            timer.start();
            section.model.ApplyList(second, section.model.PushCounter());
            times.push_back(Milliseconds(timer));
        }
    }
    const auto spread = Kestova::Bench::SpreadOf(times);
    state.counters["ms"] = spread.Median;
    state.counters["ms_min"] = spread.Min;
    state.counters["ms_max"] = spread.Max;
}

// The full load of 1,700 computers from the server double on loopback: the answer's HTTP and JSON included.
void FromTheServer(benchmark::State& state)
{
    auto& services = Services();
    services.server.State().Devices.clear();
    for (const DeviceRecord& r : Records(UnderTheLimit))
        services.server.State().Devices.append(r.Json());
    std::vector<double> times;
    for (auto _ : state) {
        for (int turn = 0; turn < Pairs; ++turn) {
            Section section(services);
            QElapsedTimer timer;
            timer.start();
            Kestova::Testing::Await(section.model.ReloadAsync());
            times.push_back(Milliseconds(timer));
            if (section.model.Devices()->Size() != UnderTheLimit) {
                state.SkipWithError(qPrintable(u"not loaded: "_qs + section.model.ErrorMessage()));
                return;
            }
        }
    }
    const auto spread = Kestova::Bench::SpreadOf(times);
    state.counters["ms"] = spread.Median;
    state.counters["ms_min"] = spread.Min;
    state.counters["ms_max"] = spread.Max;
}

} // namespace

BENCHMARK(Load)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Reload)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(FromTheServer)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return Kestova::Bench::RunBenchmarks(argc, argv);
}
