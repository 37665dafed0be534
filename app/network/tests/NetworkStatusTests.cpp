// The network status page against the server double and scripted relays on loopback, with the page's clock
// in the test's hands.
#include "app/network/NetworkChanges.h"
#include "app/network/NetworkStatusViewModel.h"
#include "app/shell/AppServices.h"
#include "app/window/MainWindowViewModel.h"
#include "app/window/Navigator.h"

#include "ManualTimeSource.h"
#include "SignalWait.h"
#include "SignedInConsole.h"
#include "StunResponder.h"
#include "TestSupport.h"

#include "ServerDouble.h"
#include "localization/ConsoleTexts.h"
#include "localization/NetworkTexts.h"
#include "localization/ShellTexts.h"
#include "server/auth/TokenManager.h"
#include "server/http/ClientInfo.h"
#include "server/http/ServerHttp.h"
#include "server/storage/MemoryOnlyTokenStore.h"
#include "server/storage/StoredSession.h"
#include "views/signin/LoginMessages.h"
#include "workspace/devices/ObjectListModel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

using namespace Tarnivex;
using namespace Tarnivex::App;
using namespace Kestova::Testing::App;
using Kestova::Testing::ManualTimeSource;
using namespace std::chrono_literals;
using Kestova::Testing::WaitUntil;
using Kestova::Testing::Relay::StunResponder;
using Localization::NetworkTexts;
using Localization::ShellTexts;

namespace {

const QString NetworkCheckPath = QStringLiteral("/api/app/v1/network-check");

// A STUN server that maps every request to 127.0.0.1:5000.
std::vector<QByteArray> Mapped(const QByteArray& request)
{
    return {StunResponder::Message(0x0101, StunResponder::Id(request),
                                   StunResponder::Attribute(0x0020, StunResponder::XorLoopback(5000)))};
}

// A TURN relay for alice:s3cret in the realm "kestova.test" that hands out port 6000.
std::vector<QByteArray> Relaying(const QByteArray& request)
{
    const QByteArray id = StunResponder::Id(request);
    const std::uint16_t type = StunResponder::Type(request);
    if (type == 0x0004)
        return {};
    if (!request.contains(QByteArray::fromHex("00060005616c696365")))
        return {StunResponder::Message(0x0113, id,
                                       StunResponder::ErrorCode(401) +
                                           StunResponder::Attribute(0x0014, "kestova.test") +
                                           StunResponder::Attribute(0x0015, "n0nce"))};
    return {StunResponder::Signed(0x0103, id,
                                  StunResponder::Attribute(0x0016, StunResponder::XorLoopback(6000)),
                                  StunResponder::Md5Key("alice:kestova.test:s3cret"))};
}

QJsonObject RelayJson(const QString& host, bool online, int sessions, double fill, const QStringList& urls)
{
    return {{u"host"_qs, host},
            {u"online"_qs, online},
            {u"activeAssistances"_qs, sessions},
            {u"urls"_qs, QJsonArray::fromStringList(urls)},
            {u"fill"_qs, fill}};
}

class NetworkStatusPage : public SignedInConsole {
protected:
    void TearDown() override
    {
        page.reset();
        SignedInConsole::TearDown();
    }

    void Answer(const QJsonObject& networkCheck) { server.State().NetworkCheck = networkCheck; }

    // A page whose network notifications come from a socket nobody writes to.
    void Open()
    {
        page = std::make_unique<NetworkStatusViewModel>(*navigator, clock,
                                                        std::make_unique<NetworkChanges>(nullptr, Silent()));
        QObject::connect(page.get(), &NetworkStatusViewModel::isCheckingChanged, [this] {
            if (page->IsChecking())
                ++checksStarted;
        });
        page->Start();
    }

    static int Silent()
    {
        int pair[2];
        if (::pipe2(pair, O_CLOEXEC) != 0)
            return -1;
        ::close(pair[1]);
        return pair[0];
    }

    bool Idle(std::chrono::milliseconds limit = 20s)
    {
        return WaitUntil([&] { return !page->IsChecking() && !page->Summary().isEmpty(); }, limit);
    }

    int Requests() const { return server.CountRequests("GET", NetworkCheckPath); }

    // Waits until `count` full checks have started and the page is idle again.
    ::testing::AssertionResult ChecksDone(int count)
    {
        if (Kestova::Testing::WaitForSignal(
                page.get(), &NetworkStatusViewModel::isCheckingChanged,
                [&] { return checksStarted >= count && !page->IsChecking(); }, 20s)) {
            QCoreApplication::processEvents();
            if (checksStarted == count)
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "checks " << checksStarted << ", checking " << page->IsChecking();
    }

    // Waits until the server has been asked `count` times (checks and status refreshes alike).
    ::testing::AssertionResult AskedTimes(int count)
    {
        if (WaitUntil([&] { return Requests() >= count; }, 20s) && Idle()) {
            QCoreApplication::processEvents();
            if (Requests() == count)
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "requests " << Requests() << ", checking " << page->IsChecking();
    }

    ManualTimeSource clock;
    std::unique_ptr<NetworkStatusViewModel> page;
    int checksStarted = 0;
};

} // namespace

TEST_F(NetworkStatusPage, NoRelaysAtAll)
{
    Answer({{u"urls"_qs, QJsonArray()}});
    Open();
    EXPECT_EQ(page->ChipLabel(), ShellTexts::RelayChecking());
    ASSERT_TRUE(ChecksDone(1));
    EXPECT_TRUE(page->Relays().isEmpty());
    EXPECT_EQ(page->Summary(), NetworkTexts::SummaryNotConfigured());
    EXPECT_EQ(page->ChipLabel(), ShellTexts::RelayNotConfigured());
    EXPECT_FALSE(page->IsOk());
    EXPECT_FALSE(page->IsWarning());
    EXPECT_FALSE(page->LastCheckLabel().isEmpty());
    EXPECT_EQ(page->ServerAddress(), server.Origin());
}

// A relay the server lists but whose addresses this computer cannot probe (a TURN address without its
// credentials) is a relay out of reach, not the absence of one: the sentence, the chip and the flags agree.
TEST_F(NetworkStatusPage, ARelayListedWithNothingToProbeIsUnavailableInEveryPlace)
{
    Answer(
        {{u"urls"_qs, QJsonArray{u"stun:127.0.0.1:9"_qs}},
         {u"relays"_qs, QJsonArray{RelayJson(u"relais-paris"_qs, true, 2, 0.25, {u"turn:127.0.0.1:9"_qs})}}});
    Open();
    ASSERT_TRUE(ChecksDone(1));
    ASSERT_EQ(page->Relays().size(), 1);
    EXPECT_TRUE(page->Relays().front()->Checks().isEmpty());
    EXPECT_EQ(page->Relays().front()->ServerLabel(), NetworkTexts::RelayOnline());
    EXPECT_EQ(page->Summary(), NetworkTexts::SummaryRelayUnavailable());
    EXPECT_EQ(page->ChipLabel(), ShellTexts::RelayUnavailable());
    EXPECT_FALSE(page->IsOk());
    EXPECT_TRUE(page->IsWarning());
}

TEST_F(NetworkStatusPage, AnIpv6ServerAddressHasItsBrackets)
{
    AppServices ipv6(Server::ServerEndpoint::Parse(u"http://[::1]:8443"_qs), &Server::ClientInfo::Current(),
                     store, Server::ServerHttp::CreatePrimaryHandler(), servicesTime);
    MainWindowViewModel ipv6Window;
    Navigator ipv6Navigator(&ipv6Window, &ipv6, [](QUrl) -> QCoro::Task<bool> { co_return false; });
    NetworkStatusViewModel ipv6Page(ipv6Navigator, clock,
                                    std::make_unique<NetworkChanges>(nullptr, Silent()));
    EXPECT_EQ(ipv6Page.ServerAddress(), u"http://[::1]:8443"_qs);
    ipv6Navigator.Dispose();
}

TEST_F(NetworkStatusPage, UrlsWithoutARelayListMakeOneRowNamedAfterTheProbe)
{
    StunResponder stun(Mapped);
    const QString url = QStringLiteral("stun:127.0.0.1:%1").arg(stun.Port());
    Answer({{u"urls"_qs, QJsonArray{url}}});
    Open();
    ASSERT_TRUE(ChecksDone(1));
    ASSERT_EQ(page->Relays().size(), 1);
    const RelayItem* row = page->Relays().front();
    EXPECT_EQ(row->Host(), QStringLiteral("127.0.0.1:%1").arg(stun.Port()));
    EXPECT_FALSE(row->HasServerState());
    EXPECT_FALSE(row->HasLoadBar());
    EXPECT_EQ(qobject_cast<RelayCheckItem*>(row->Checks().front())->Message(),
              NetworkTexts::StunReachable(QStringLiteral("127.0.0.1:5000")));
    EXPECT_EQ(page->Summary(), NetworkTexts::SummaryNoTurn());
    EXPECT_TRUE(page->IsWarning());
}

TEST_F(NetworkStatusPage, TwoRelaysOneReachableAndTheStatusRefreshKeepsTheProbeLines)
{
    StunResponder turn(Relaying);
    StunResponder silent([](const QByteArray&) { return std::vector<QByteArray>{}; });
    const QString good = QStringLiteral("turn:alice:s3cret@127.0.0.1:%1").arg(turn.Port());
    const QString dead = QStringLiteral("stun:127.0.0.1:%1").arg(silent.Port());
    const auto answer = [&](double fill, bool secondOnline) {
        return QJsonObject{
            {u"urls"_qs, QJsonArray{good, dead}},
            {u"relays"_qs, QJsonArray{RelayJson(u"relay-a"_qs, true, 2, fill, {good}),
                                      RelayJson(u"relay-b"_qs, secondOnline, 0, 0.1, {dead})}}};
    };
    Answer(answer(0.2, true));
    Open();
    ASSERT_TRUE(ChecksDone(1));
    ASSERT_EQ(page->Relays().size(), 2);
    EXPECT_EQ(page->Summary(),
              NetworkTexts::SummaryRelay() + u' ' + NetworkTexts::ReachableRelays(u"1"_qs, u"2"_qs));
    EXPECT_TRUE(page->IsOk());
    EXPECT_EQ(page->Relays()[0]->LoadBarWidth(), 24);
    // Watched, not just remembered: a replaced row may be deleted and its address given to its successor.
    const QPointer<RelayItem> second = page->Relays()[1];
    Workspace::ObjectListModel* list = page->RelayList();
    ASSERT_EQ(list->Size(), 2);
    QSignalSpy resets(list, &QAbstractItemModel::modelReset);
    QSignalSpy removed(list, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(list, &QAbstractItemModel::rowsInserted);

    // Only the load changed: the row is replaced in place with its probe lines, and no check follows.
    Answer(answer(0.75, true));
    clock.Advance(NetworkStatusViewModel::StatusInterval);
    ASSERT_TRUE(AskedTimes(2));
    // A status refresh is no check: the page is idle throughout, so wait for its answer to show.
    ASSERT_TRUE(WaitUntil([&] { return page->Relays()[0]->IsLoadHigh(); }, 20s)) << "the new load";
    EXPECT_EQ(page->Relays()[1], second.data());
    // The view hears of that one row only, at its place; the other keeps its own.
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(removed.count(), 1);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(removed.front().at(1).toInt(), 0);
    EXPECT_EQ(inserted.front().at(1).toInt(), 0);
    ASSERT_EQ(list->Size(), 2);
    EXPECT_EQ(list->At(0), page->Relays()[0]);
    EXPECT_EQ(list->At(1), second.data());
    EXPECT_EQ(page->Relays()[0]->Checks().size(), 1);
    EXPECT_TRUE(page->Relays()[0]->IsReachable());
    EXPECT_TRUE(page->LastCheckLabel().contains(u'·'));

    EXPECT_EQ(checksStarted, 1);

    // An online state changed: a full check follows (60 s after the first probe have passed).
    Answer(answer(0.75, false));
    clock.Advance(NetworkStatusViewModel::StatusInterval);
    ASSERT_TRUE(ChecksDone(2));
    EXPECT_EQ(Requests(), 4);
    EXPECT_TRUE(page->Relays()[1]->IsServerOffline());
    EXPECT_TRUE(second.isNull() || page->Relays()[1] != second.data()) << "the row is a new one";
}

TEST_F(NetworkStatusPage, NetworkChangesAreSpacedAndACommandRunsAtOnce)
{
    Answer({{u"urls"_qs, QJsonArray()}});
    Open();
    ASSERT_TRUE(ChecksDone(1));

    // Several changes soon after the first probe: one check, 60 s after it started.
    page->RequestCheck(NetworkStatusViewModel::NetworkChangeDelay, true);
    page->RequestCheck(NetworkStatusViewModel::NetworkChangeDelay, true);
    clock.Advance(59s);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(checksStarted, 1);
    clock.Advance(1s);
    ASSERT_TRUE(ChecksDone(2));

    // Long after it, a change waits its 5 s.
    clock.Advance(100s);
    ASSERT_TRUE(Idle());
    page->RequestCheck(NetworkStatusViewModel::NetworkChangeDelay, true);
    clock.Advance(4s);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(checksStarted, 2);
    clock.Advance(1s);
    ASSERT_TRUE(ChecksDone(3));

    // The command does not wait.
    page->CheckCommand()->execute();
    ASSERT_TRUE(ChecksDone(4));
}

TEST_F(NetworkStatusPage, AFailedCheckKeepsWhatWasShownAndIsRetriedThroughTheStatusTimer)
{
    Answer({{u"urls"_qs, QJsonArray()}});
    Open();
    ASSERT_TRUE(AskedTimes(1));
    const QString label = page->LastCheckLabel();

    server.FailNext(NetworkCheckPath, 503);
    page->CheckCommand()->execute();
    ASSERT_TRUE(Kestova::Testing::WaitForSignal(
        page.get(), &NetworkStatusViewModel::summaryChanged,
        [&] { return page->Summary() == Server::LoginMessages::ServerUnavailable(); }, 60s));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(page->ChipLabel(), ShellTexts::RelayNotConfigured()); // the last verdict stays
    EXPECT_EQ(page->LastCheckLabel(), label);
    const int before = Requests();

    clock.Advance(NetworkStatusViewModel::StatusInterval); // asks for a check 60 s after the failed one
    QCoreApplication::processEvents();
    EXPECT_EQ(Requests(), before);
    clock.Advance(30s);
    ASSERT_TRUE(Kestova::Testing::WaitForSignal(
        page.get(), &NetworkStatusViewModel::summaryChanged,
        [&] { return page->Summary() == NetworkTexts::SummaryNotConfigured(); }, 20s));
}

TEST_F(NetworkStatusPage, DisposedPagesStayQuiet)
{
    Answer({{u"urls"_qs, QJsonArray()}});
    Open();
    ASSERT_TRUE(AskedTimes(1));
    page->Dispose();
    EXPECT_EQ(clock.PendingTimers(), 0u);
    page->RequestCheck(0s, false);
    page->Shown();
    clock.Advance(3600s);
    QCoreApplication::processEvents();
    EXPECT_EQ(Requests(), 1);
}

// The kernel's address notifications reach the source; seen in a network namespace of the test's own.
TEST(NetworkChangesTest, SeesAnAddressAddedInItsNamespace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make a network namespace";
    const QString name = QStringLiteral("kestova-nl-%1").arg(getpid());
    ASSERT_EQ(Kestova::Testing::Execute(QStringLiteral("ip"), {u"netns"_qs, u"add"_qs, name}), 0);
    const auto cleanup = qScopeGuard([&] {
        Kestova::Testing::Execute(QStringLiteral("ip"), {u"netns"_qs, u"del"_qs, name});
    });

    // The socket is opened by a thread that entered the namespace, and watched from this one.
    int socket = -1;
    std::thread opener([&] {
        const int ns = ::open(("/run/netns/" + name.toStdString()).c_str(), O_RDONLY | O_CLOEXEC);
        if (ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0)
            socket = NetworkChanges::OpenSocket();
        if (ns >= 0)
            ::close(ns);
    });
    opener.join();
    ASSERT_GE(socket, 0);
    NetworkChanges changes(nullptr, socket);
    QSignalSpy addresses(&changes, &NetworkChanges::addressesChanged);
    QSignalSpy links(&changes, &NetworkChanges::availabilityChanged);
    ASSERT_EQ(Kestova::Testing::Execute(QStringLiteral("ip"),
                                        {u"-n"_qs, name, u"link"_qs, u"set"_qs, u"lo"_qs, u"up"_qs}),
              0);
    ASSERT_EQ(Kestova::Testing::Execute(QStringLiteral("ip"), {u"-n"_qs, name, u"addr"_qs, u"add"_qs,
                                                               u"127.0.0.5/8"_qs, u"dev"_qs, u"lo"_qs}),
              0);
    EXPECT_TRUE(addresses.size() > 0 || addresses.wait(10'000));
    EXPECT_GT(links.size(), 0);
}
