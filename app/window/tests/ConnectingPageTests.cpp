// The connecting page against the server double on loopback, with the page's clock in the test's hands.
#include "app/shell/AppServices.h"
#include "app/window/ConnectingViewModel.h"
#include "app/window/HomeViewModel.h"
#include "app/window/MainWindowViewModel.h"
#include "app/window/Navigator.h"
#include "views/signin/LoginViewModel.h"

#include "ManualTimeSource.h"
#include "SignedInConsole.h"
#include "TestSupport.h"

#include "ServerDouble.h"
#include "core/TimeSource.h"
#include "localization/AuthTexts.h"
#include "localization/ConnectingTexts.h"
#include "localization/ConsoleTexts.h"
#include "localization/LoginTexts.h"
#include "server/auth/TokenManager.h"
#include "server/http/ClientInfo.h"
#include "server/http/ServerHttp.h"
#include "server/storage/MemoryOnlyTokenStore.h"
#include "server/storage/StoredSession.h"

#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Tarnivex;
using namespace Tarnivex::App;
using namespace Tarnivex::Core;
using namespace Kestova::Testing::App;
using Kestova::Testing::ManualTimeSource;
using namespace std::chrono_literals;
using Kestova::Testing::WaitUntil;
using Localization::ConnectingTexts;

namespace {

class ConnectingPage : public SignedInConsole {
protected:
    void SetUp() override
    {
        SignedInConsole::SetUp();
        navigator->ConnectingClock = &clock;
        navigator->ConnectingRandom = [this] { return random; };
    }

    ConnectingViewModel* Page() const { return qobject_cast<ConnectingViewModel*>(window.CurrentPage()); }

    // Waits (on the network, not on the page's clock) until the page has failed `attempts` times.
    ::testing::AssertionResult FailedTimes(int attempts)
    {
        if (WaitUntil([&] { return Page() && Page()->Attempts() == attempts && Page()->IsWaiting(); }))
            return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure();
        if (!Page())
            return failure << "page: " << window.CurrentPageType().toStdString();
        return failure << "attempts " << Page()->Attempts() << ", waiting " << Page()->IsWaiting()
                       << ", title " << Page()->Title().toStdString() << ", detail "
                       << Page()->Detail().toStdString() << ", requests "
                       << server.CountRequests("GET", u"/api/app/v1/me"_qs);
    }

    // The whole seconds the countdown shows now.
    QString Countdown() const { return Page() ? Page()->Detail().section(u' ', -2, -2) : QString(); }

    void AnswerMe(int status, int times = 1, const QByteArray& retryAfter = {})
    {
        ServerDouble::ScriptedAnswer answer;
        answer.Method = "GET";
        answer.Path = u"/api/app/v1/me"_qs;
        answer.Response.Status = status;
        if (!retryAfter.isEmpty())
            answer.Response.Headers.append({"Retry-After", retryAfter});
        answer.Times = times;
        server.Script(answer);
    }

    ManualTimeSource clock;
    ManualTimeSource serverClock;
    double random = 0.0;
};

// A server that accepts every connection and never answers, with the services' time in the test's hands.
class SilentServer : public ConnectingPage {
protected:
    SilentServer() { servicesTime = &serverClock; }

    // Moves the services' time on by seconds, each once they wait on a timer of their own, until the page
    // waits between attempts (45 s at most: a wait without any limit never lets the page move on).
    std::chrono::seconds SecondsUntilTheWait()
    {
        std::chrono::seconds waited{0};
        while (waited < 45s && !(Page() && Page()->IsWaiting())) {
            WaitUntil([&] { return serverClock.PendingTimers() > 0 || (Page() && Page()->IsWaiting()); },
                      1000ms);
            serverClock.Advance(1s);
            waited += 1s;
            QCoreApplication::processEvents();
        }
        return waited;
    }

    // `path` (every request when empty) never gets its answer: the first attempt ends as "not responding"
    // within the 30 s limit of a request, and the page counts down to the next.
    void GivesUpWithinTheRequestLimit(const QString& path, ServerDouble::Fault fault)
    {
        ServerDouble::ScriptedAnswer silence;
        silence.Path = path;
        silence.Response.Status = 0;
        silence.Response.Misbehaviour = fault;
        silence.Times = 1000;
        server.Script(silence);
        navigator->ShowConnecting();
        ASSERT_TRUE(WaitUntil([&] { return !server.Requests().isEmpty(); }));
        const std::chrono::seconds waited = SecondsUntilTheWait();
        ASSERT_TRUE(FailedTimes(1)) << "after " << waited.count() << " s";
        EXPECT_LE(waited, 31s) << "one request limit of 30 s bounds the attempt";
        EXPECT_EQ(Page()->Title(), ConnectingTexts::ServerUnreachable());
        EXPECT_TRUE(Page()->Detail().startsWith("The server is not responding."))
            << Page()->Detail().toStdString();
        EXPECT_EQ(Countdown(), "1");
    }
};

// A server process that has stopped (as the double after SIGSTOP): its socket listens and nothing takes the
// connections; its queue is full, the kernel still completes the console's connections, the requests go
// out and never get an answer. The stored session is for this server, whose origin differs from the
// double's; the connection time limit runs on the services' clock too.
class StoppedServer : public SilentServer {
protected:
    void SetUp() override
    {
        SilentServer::SetUp();
        if (HasFatalFailure())
            return;
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(listener, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ASSERT_EQ(::listen(listener, 0), 0);
        ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        // Connections that nobody accepts fill the queue.
        for (int i = 0; i < 2; ++i) {
            const int waiting = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ASSERT_GE(waiting, 0);
            ::connect(waiting, reinterpret_cast<sockaddr*>(&address), sizeof(address));
            queued.push_back(waiting);
        }
        const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(ntohs(address.sin_port));
        navigator->Dispose();
        navigator.reset();
        services.reset();
        store->Save(Server::StoredSession(
            origin, u"refresh-of-a-stopped-server"_qs, u"claire@kestova.test"_qs,
            Contracts::DateTimeOffset::FromUnixMilliseconds(QDateTime::currentMSecsSinceEpoch())));
        services = std::make_unique<AppServices>(
            Server::ServerEndpoint::Parse(origin), &Server::ClientInfo::Current(), store,
            Server::ServerHttp::CreatePrimaryHandler(serverClock), &serverClock);
        navigator = std::make_unique<Navigator>(&window, services.get(),
                                                [](QUrl) -> QCoro::Task<bool> { co_return false; });
        ASSERT_TRUE(services->TokenManager().LoadStoredSession());
        navigator->ConnectingClock = &clock;
        navigator->ConnectingRandom = [this] { return random; };
    }

    void TearDown() override
    {
        // The connections still queued are reset, and what still waits on them (the token refresh that an
        // attempt leaves running) reaches its time limit, so that no request outlives the services.
        for (int fd : queued)
            ::close(fd);
        queued.clear();
        if (listener >= 0)
            ::close(listener);
        listener = -1;
        serverClock.Advance(2min);
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        SilentServer::TearDown();
    }

    int listener = -1;
    std::vector<int> queued;
};

} // namespace

TEST_F(SilentServer, NoAnswerAtAll)
{
    GivesUpWithinTheRequestLimit({}, ServerDouble::Fault::Stall);
    // The next attempts are bounded the same way, the refresh of the first one still running or not.
    for (int attempt = 2; attempt <= 3; ++attempt) {
        clock.Advance(5s);
        ASSERT_TRUE(WaitUntil([&] { return Page() && !Page()->IsWaiting(); }));
        const std::chrono::seconds waited = SecondsUntilTheWait();
        ASSERT_TRUE(FailedTimes(attempt));
        EXPECT_LE(waited, 31s) << "attempt " << attempt;
    }
}

TEST_F(SilentServer, NoAnswerToTheProfile)
{
    GivesUpWithinTheRequestLimit(u"/api/app/v1/me"_qs, ServerDouble::Fault::Stall);
}

TEST_F(SilentServer, NoBodyOfTheProfile)
{
    GivesUpWithinTheRequestLimit(u"/api/app/v1/me"_qs, ServerDouble::Fault::StallAfterHeaders);
}

TEST_F(StoppedServer, EachAttemptEndsWithinTheRequestLimit)
{
    navigator->ShowConnecting();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (attempt > 1) {
            clock.Advance(5s);
            ASSERT_TRUE(WaitUntil([&] { return Page() && !Page()->IsWaiting(); }));
        }
        const std::chrono::seconds waited = SecondsUntilTheWait();
        ASSERT_TRUE(FailedTimes(attempt)) << "after " << waited.count() << " s";
        EXPECT_LE(waited, 31s) << "attempt " << attempt;
        EXPECT_EQ(Page()->Title(), ConnectingTexts::ServerUnreachable());
        EXPECT_TRUE(Page()->IsWaiting());
    }
}

TEST_F(ConnectingPage, StoredSessionThatTheServerAcceptsOpensHome)
{
    navigator->Start();
    ASSERT_TRUE(Page()) << "a stored session first shows the connecting page";
    EXPECT_EQ(Page()->Title(), ConnectingTexts::ConnectingToServer());
    EXPECT_TRUE(Page()->IsTrying());
    ASSERT_TRUE(WaitUntil([&] { return qobject_cast<HomeViewModel*>(window.CurrentPage()) != nullptr; }));
    EXPECT_EQ(qobject_cast<HomeViewModel*>(window.CurrentPage())->DisplayName(), "Claire Martin");
}

TEST_F(ConnectingPage, CountdownGrowsWhileTheServerIsDown)
{
    struct Case {
        double random;
        QStringList seconds; // shown at the start of the waits after failures 1, 2, 3 ...
    };
    const Case cases[] = {
        {0.0, {"1", "1", "2", "4", "8", "16", "30", "30"}},
        {0.999999, {"1", "2", "4", "8", "16", "32", "60", "60"}},
    };
    for (const Case& c : cases) {
        random = c.random;
        AnswerMe(503, 100);
        navigator->ShowConnecting();
        for (int attempt = 1; attempt <= c.seconds.size(); ++attempt) {
            ASSERT_TRUE(FailedTimes(attempt)) << attempt;
            EXPECT_EQ(Page()->Title(), ConnectingTexts::ServerUnreachable());
            EXPECT_EQ(Countdown(), c.seconds[attempt - 1])
                << "attempt " << attempt << ": " << Page()->Detail().toStdString();
            EXPECT_TRUE(Page()->Detail().startsWith("The server is temporarily unavailable."));
            // One second later the countdown shows one less, until the delay is over and the page retries.
            const int total = c.seconds[attempt - 1].toInt();
            if (total > 1) {
                clock.Advance(1s);
                ASSERT_TRUE(WaitUntil([&] { return Countdown() == QString::number(total - 1); }));
            }
            clock.Advance(std::chrono::seconds(total > 1 ? total - 1 : total));
        }
        server.ClearScript();
    }
}

TEST_F(ConnectingPage, RetryAfterLongerThanTheDelayIsHonoured)
{
    AnswerMe(503, 2);
    AnswerMe(503, 1, "120");
    navigator->ShowConnecting();
    ASSERT_TRUE(FailedTimes(1));
    clock.Advance(1s);
    ASSERT_TRUE(FailedTimes(2));
    clock.Advance(2s);
    ASSERT_TRUE(FailedTimes(3));
    EXPECT_EQ(Countdown(), "120");
    // "Try again now" sends at once, and the count of attempts goes on.
    Page()->RetryNow();
    ASSERT_TRUE(WaitUntil([&] { return qobject_cast<HomeViewModel*>(window.CurrentPage()) != nullptr; }));
}

TEST_F(ConnectingPage, OutdatedConsoleWaitsForTheTechnician)
{
    server.SetMinimumVersion(u"999.0.0"_qs);
    navigator->ShowConnecting();
    ASSERT_TRUE(WaitUntil([&] { return Page() && Page()->Title() == ConnectingTexts::UpdateRequired(); }));
    EXPECT_EQ(Page()->Detail(), Localization::AuthTexts::ClientOutdated());
    EXPECT_TRUE(Page()->IsWaiting());
    EXPECT_EQ(Page()->Attempts(), 0);
    ASSERT_TRUE(WaitUntil([&] { return window.HasNotice(); })) << "the notice bar says so as well";

    const int before = server.CountRequests("GET", u"/api/app/v1/me"_qs);
    clock.Advance(10min);
    EXPECT_EQ(server.CountRequests("GET", u"/api/app/v1/me"_qs), before) << "no retry on its own";
    server.SetMinimumVersion(u"0.0.1"_qs);
    Page()->RetryNow();
    ASSERT_TRUE(WaitUntil([&] { return qobject_cast<HomeViewModel*>(window.CurrentPage()) != nullptr; }));
}

TEST_F(ConnectingPage, RefusedRefreshShowsTheSignInPage)
{
    server.RevokeRefreshTokens();
    navigator->ShowConnecting();
    ASSERT_TRUE(WaitUntil(
        [&] { return qobject_cast<Tarnivex::Server::LoginViewModel*>(window.CurrentPage()) != nullptr; }));
    auto* login = qobject_cast<Tarnivex::Server::LoginViewModel*>(window.CurrentPage());
    EXPECT_EQ(login->Status()->InformationMessageText(), Localization::LoginTexts::SessionEnded());
    EXPECT_EQ(login->Fields()->Email(), "claire@kestova.test") << "prefilled with the session that ended";
}

TEST_F(ConnectingPage, SignOutStopsTheProbeAndShowsSignIn)
{
    AnswerMe(503, 100);
    navigator->ShowConnecting();
    ASSERT_TRUE(FailedTimes(1));
    Page()->SignOutCommand()->execute();
    ASSERT_TRUE(WaitUntil(
        [&] { return qobject_cast<Tarnivex::Server::LoginViewModel*>(window.CurrentPage()) != nullptr; }));
    EXPECT_TRUE(qobject_cast<Tarnivex::Server::LoginViewModel*>(window.CurrentPage())
                    ->Status()
                    ->InformationMessageText()
                    .isEmpty());
    EXPECT_FALSE(store->Load()) << "the stored session is gone";
}

TEST_F(ConnectingPage, FailureWhileBuildingHomeIsShownNotRetried)
{
    navigator->HomeFactory = [](Navigator&, const Contracts::AppUserProfile&) -> QObject* {
        throw std::runtime_error("home page broken");
    };
    navigator->ShowConnecting();
    ASSERT_TRUE(WaitUntil([&] { return Page() && Page()->Detail() == "home page broken"; }));
    EXPECT_TRUE(Page()->IsWaiting());
    EXPECT_EQ(Page()->Attempts(), 0);
    const int before = server.CountRequests("GET", u"/api/app/v1/me"_qs);
    clock.Advance(10min);
    QCoreApplication::processEvents();
    EXPECT_EQ(server.CountRequests("GET", u"/api/app/v1/me"_qs), before) << "not retried for ever";
}
