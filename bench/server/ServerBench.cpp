// Requests per second of small authenticated GETs on loopback: ApiClient (bearer handler, error mapping and
// JSON reading included) and a bare QNetworkAccessManager that only sends the same bearer header and reads
// the body. The double runs on a thread of its own; both variants talk to the same instance.
#include "server/auth/AuthClient.h"
#include "server/auth/TokenManager.h"
#include "server/http/ApiClient.h"
#include "server/http/BearerTokenHandler.h"
#include "server/http/ClientInfo.h"
#include "server/http/ServerHttp.h"
#include "server/storage/MemoryOnlyTokenStore.h"

#include "ServerDouble.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <future>
#include <map>

using namespace Tarnivex::Server;
using namespace Tarnivex::Core;

namespace {

constexpr auto Path = "/api/app/v1/network-check";

struct Fixture {
    QThread* serverThread = nullptr;
    QString origin;
    std::shared_ptr<ApiClient> api;
    std::shared_ptr<TokenManager> tokens;
    QByteArray bearer;
    QNetworkAccessManager bare;
};

Fixture* fixture = nullptr;

// Runs the event loop until `done` turns true.
void Spin(const bool& done)
{
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

template <class T> T Run(QCoro::Task<T> task)
{
    std::optional<T> value;
    bool done = false;
    auto drive = [](QCoro::Task<T> t, std::optional<T>& out, bool& flag) -> QCoro::Task<void> {
        try {
            T result = co_await t;
            out.emplace(std::move(result));
        } catch (...) {
        }
        flag = true;
    }(std::move(task), value, done);
    Spin(done);
    if (!value)
        throw std::runtime_error("échec de la requête");
    return std::move(*value);
}

void Setup()
{
    fixture = new Fixture;
    std::promise<QString> ready;
    fixture->serverThread = QThread::create([&ready] {
        Tarnivex::ServerDouble::ServerDouble server;
        server.Seed();
        server.Listen();
        ready.set_value(server.Origin());
        QEventLoop loop;
        loop.exec();
    });
    fixture->serverThread->start();
    fixture->origin = ready.get_future().get();

    const auto endpoint = ServerEndpoint::Parse(fixture->origin);
    const ClientInfo client(u"2.5.0"_qs, u"poste-bench"_qs);
    auto primary = ServerHttp::CreatePrimaryHandler();
    auto plain = ServerHttp::CreateHttpClient(primary, endpoint, client);
    auto auth = std::make_shared<AuthClient>(plain, TimeSource::System());
    fixture->tokens = std::make_shared<TokenManager>(auth, std::make_shared<MemoryOnlyTokenStore>(), endpoint,
                                                     TimeSource::System());
    auto bearer = std::make_shared<BearerTokenHandler>(fixture->tokens, endpoint, primary);
    auto authorised = ServerHttp::CreateHttpClient(bearer, endpoint, client);
    fixture->api = std::make_shared<ApiClient>(authorised, fixture->tokens, TimeSource::System());
    const auto result = Run(fixture->tokens->LoginAsync(Tarnivex::Contracts::LoginRequest(
        u"claire@kestova.test"_qs, u"kestova-demo"_qs, {}, {}, client.DeviceName(), false)));
    if (!result.Tokens())
        throw std::runtime_error("connexion refusée");
    fixture->bearer = "Bearer " + result.Tokens()->AccessToken().toLatin1();
}

void BM_ApiClientGet(benchmark::State& state)
{
    for (auto _ : state) {
        auto check = Run(fixture->api->GetNetworkCheckAsync());
        benchmark::DoNotOptimize(check);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_BareNetworkAccessManagerGet(benchmark::State& state)
{
    const QUrl url(fixture->origin + QString::fromLatin1(Path));
    for (auto _ : state) {
        QNetworkRequest request(url);
        request.setRawHeader("Authorization", fixture->bearer);
        QNetworkReply* reply = fixture->bare.get(request);
        bool done = false;
        QObject::connect(reply, &QNetworkReply::finished, reply, [&done] { done = true; });
        Spin(done);
        QByteArray body = reply->readAll();
        benchmark::DoNotOptimize(body);
        reply->deleteLater();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ApiClientGet)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_BareNetworkAccessManagerGet)->MinTime(1.0)->UseRealTime();

// Keeps the rates to print their ratio at the end.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (const auto it = run.counters.find("items_per_second"); it != run.counters.end())
                rates[run.benchmark_name()] = it->second.value;
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Setup();
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double api = reporter.rates["BM_ApiClientGet/min_time:1.000/real_time"];
    const double bare = reporter.rates["BM_BareNetworkAccessManagerGet/min_time:1.000/real_time"];
    if (api > 0 && bare > 0)
        std::printf("ApiClient %.0f req/s, QNetworkAccessManager %.0f req/s, ratio %.2f (target >= 0.80)\n",
                    api, bare, api / bare);
    fixture->serverThread->quit();
    fixture->serverThread->wait();
    return 0;
}
