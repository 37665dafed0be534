// Requests per second of small authenticated GETs on loopback: ApiClient (bearer handler, error mapping and
// JSON reading included) and a bare QNetworkAccessManager set up as the console's own (no cookie jar, no
// cache, redirects not followed) that sends the same headers (bearer, version, language, user agent) and
// reads the body. The double runs
// on a thread of its own; both variants talk to the same instance. The ratio of their rates is the median of
// interleaved turns (target >= 0.80).
#include "core/ErrorSink.h"
#include "core/Trace.h"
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

#include "support/Turns.h"

#include <chrono>
#include <future>
#include <utility>
#include <vector>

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
    // What every request of the console carries, sent by the bare client as well.
    std::vector<std::pair<QByteArray, QByteArray>> headers;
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
            Tarnivex::Core::Trace(QStringLiteral("Banc : tâche en échec : ") +
                                  Tarnivex::Core::DescribeError(std::current_exception()));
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
    fixture->headers = {{"X-Tarnivex-Version", client.Version().toUtf8()},
                        {"Accept-Language", ServerHttp::DisplayLanguage().toLatin1()},
                        {"User-Agent", client.UserAgent().toUtf8()},
                        {"Authorization", fixture->bearer}};
    // The console's own settings: no cookies kept, nothing cached, no redirect followed.
    fixture->bare.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    fixture->bare.setCookieJar(nullptr);
}

void ApiGet()
{
    auto check = Run(fixture->api->GetNetworkCheckAsync());
    benchmark::DoNotOptimize(check);
}

void BareGet()
{
    QNetworkRequest request(QUrl(fixture->origin + QString::fromLatin1(Path)));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    for (const auto& [name, value] : fixture->headers)
        request.setRawHeader(name, value);
    QNetworkReply* reply = fixture->bare.get(request);
    bool done = false;
    QObject::connect(reply, &QNetworkReply::finished, reply, [&done] { done = true; });
    Spin(done);
    QByteArray body = reply->readAll();
    benchmark::DoNotOptimize(body);
    // Not deleteLater: posted from outside any event handler, it waits for an event loop that never runs
    // here, and every reply would stay.
    delete reply;
}

void BM_ApiClientGet(benchmark::State& state)
{
    for (auto _ : state)
        ApiGet();
    state.SetItemsProcessed(state.iterations());
}

void BM_BareNetworkAccessManagerGet(benchmark::State& state)
{
    for (auto _ : state)
        BareGet();
    state.SetItemsProcessed(state.iterations());
}

// Requests a second over `count` requests.
double Rate(int count, void (*get)())
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        get();
    return count / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_InTurns(benchmark::State& state)
{
    Kestova::Bench::TurnFigures figures;
    for (auto _ : state)
        figures = Kestova::Bench::InTurns(
            20, [] { return Rate(200, ApiGet); }, [] { return Rate(200, BareGet); });
    Kestova::Bench::ReportRatio(
        state, "GET network-check: requests a second through ApiClient (target >= 0.80)",
        "a bare QNetworkAccessManager with the same settings and headers, reading the body", figures);
}

BENCHMARK(BM_ApiClientGet)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_BareNetworkAccessManagerGet)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_InTurns)
    ->Name("Turns/ApiClientGet")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Setup();
    benchmark::RunSpecifiedBenchmarks();
    Kestova::Bench::PrintRatios();
    fixture->serverThread->quit();
    fixture->serverThread->wait();
    benchmark::Shutdown();
    return 0;
}
