// The home page's model built from parts of the test's own, without a server: the composition root over a
// server that answers in-process, a manual clock, and recorders for the screen views' close and the
// sign-out. The sections and their timers, what brings the technician back to the sessions, the device
// sessions the page registers, and the order of a sign-out.
#include "ManualTimeSource.h"
#include "WaitUntil.h"
#include "app/network/NetworkChanges.h"
#include "app/network/NetworkStatusViewModel.h"
#include "app/options/AudioDevices.h"
#include "app/options/CameraChoices.h"
#include "app/options/CameraOptionsViewModel.h"
#include "app/options/LanguageOptionsViewModel.h"
#include "app/options/OptionsViewModel.h"
#include "app/shell/AppServices.h"
#include "app/shell/LocalFiles.h"
#include "app/update/AppUpdate.h"
#include "app/window/HomeViewModel.h"
#include "app/window/MainWindowViewModel.h"
#include "app/window/Navigator.h"
#include "core/Errors.h"
#include "core/OperationCanceledException.h"
#include "core/SessionRegistry.h"
#include "core/UnexpectedErrors.h"
#include "localization/ConsoleLanguage.h"
#include "localization/ConsoleTexts.h"
#include "localization/Environment.h"
#include "server/auth/TokenManager.h"
#include "server/http/ClientInfo.h"
#include "server/http/HttpHandler.h"
#include "server/http/ServerHttp.h"
#include "server/storage/ChatHistoryStores.h"
#include "server/storage/MemoryOnlyTokenStore.h"
#include "server/storage/StoredSession.h"
#include "workspace/support/SupportPanelViewModel.h"
#include "workspace/team/TeamViewModel.h"

#include <QCoroTimer>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using Kestova::Testing::ManualTimeSource;
using Kestova::Testing::WaitUntil;
using namespace std::chrono_literals;
namespace HomeSection = Tarnivex::App::HomeSection;
namespace Contracts = Tarnivex::Contracts;
namespace Server = Tarnivex::Server;
using Tarnivex::App::HomeParts;
using Tarnivex::App::HomeViewModel;

namespace {

// Runs HomeViewModel over hand-made parts and reads the outcome from its child models, the session
// registry and a journal of strings. The in-process server, the closing of the screen views and
// the sign-out append to that one journal, so its entries stand in the order in which things
// happened. SetUp stores a session and creates the services and the navigator before a test calls
// Build. The page holds pointers to members of the fixture, so TearDown deletes it while they
// still exist. The page's parts take their time from a manual clock that a test moves with
// Advance, while waiting for coroutines runs in real time.
const QString Origin = u"https://kestova.test"_qs;

// The server as a unit test has it: every request noted in the journal, the tokens of a signed-in
// technician for a refresh, no content for the end of a request (or, when told, no answer until the
// caller gives up), and "not found" for anything else.
class InProcessServer final : public Server::HttpHandler {
public:
    // The refresh answer is serialized once here and sent unchanged afterwards. The fixture passes
    // the same profile that it gives to the page, so both name the same technician.
    InProcessServer(std::shared_ptr<QStringList> journal, const Contracts::AppUserProfile& user)
        : journal_(std::move(journal))
    {
        const QJsonObject profile{
            {u"id"_qs, user.Id().toString(QUuid::WithoutBraces)},
            {u"displayName"_qs, user.DisplayName()},
            {u"email"_qs, user.Email()},
            {u"role"_qs, user.Role()},
            {u"roleLabel"_qs, user.RoleLabel()},
            {u"organizationId"_qs, user.OrganizationId().toString(QUuid::WithoutBraces)},
            {u"organizationName"_qs, user.OrganizationName()}};
        tokens_ = QJsonDocument(QJsonObject{{u"accessToken"_qs, u"access"_qs},
                                            {u"accessTokenExpiresIn"_qs, 3600},
                                            {u"refreshToken"_qs, u"refresh"_qs},
                                            {u"sessionExpiresAt"_qs, u"2099-01-01T00:00:00+00:00"_qs},
                                            {u"user"_qs, profile}})
                      .toJson(QJsonDocument::Compact);
    }

    // While true, the end of a support request stays unanswered. SendAsync reads it again on each
    // turn of its loop, so a test can set it back to false and let a waiting call go on.
    bool StallEnds = false;
    // The ends held back by StallEnds that are still waiting.
    int StalledEnds = 0;

    // The request is taken by value and lives in the coroutine's frame, so it survives the
    // suspension in the stall loop. The call is noted before any branch: a stalled end is already
    // in the journal while its caller still waits.
    QCoro::Task<Server::HttpResponse> SendAsync(Server::HttpRequest request, std::stop_token stop) override
    {
        // The path leaves out host and query, so the end of a request reads exactly as EndOf
        // writes it.
        const QString call = QString::fromLatin1(request.Method) + u' ' + request.Url.path();
        journal_->append(call);
        Server::HttpResponse response;
        if (call == u"POST /api/app/v1/auth/refresh") {
            response.StatusCode = 200;
            response.Headers.Set("Content-Type", "application/json");
            response.Body = tokens_;
        } else if (call.startsWith(u"DELETE /api/app/v1/support-requests/")) {
            // Counted even when nothing is held back; the loop is then skipped and the count drops
            // again before anyone can read it.
            ++StalledEnds;
            // Sleeps in short steps instead of blocking, so the event loop keeps running the test.
            // The loop ends when the test clears StallEnds or when the caller asks for a stop.
            while (StallEnds && !stop.stop_requested())
                co_await QCoro::sleepFor(5ms);
            --StalledEnds;
            // A stop wins over an answer: if both come during the same sleep, the caller gets the
            // cancellation and not the 204.
            if (stop.stop_requested())
                throw Tarnivex::Core::OperationCanceledException();
            response.StatusCode = 204;
        } else {
            response.StatusCode = 404;
        }
        co_return response;
    }

private:
    std::shared_ptr<QStringList> journal_;
    QByteArray tokens_;
};

// Cameras that cannot exist here: none is present.
class NoCameras final : public Tarnivex::App::CameraService {
public:
    bool IsSupported() const override { return false; }
    std::vector<Tarnivex::Media::Video::CameraDevice> List() const override { return {}; }
    void Prefer(const QString&) override {}
};

// Makes new random ids at each call, so the fixture calls it once and shares the result.
Contracts::AppUserProfile Technician()
{
    return Contracts::AppUserProfile(QUuid::createUuid(), u"Claire Martin"_qs,
                                     u"claire.martin@example.test"_qs, u"technician"_qs, u"Technicienne"_qs,
                                     QUuid::createUuid(), u"Atelier Nord"_qs);
}

// A device id makes a device session, which has no code; without one the code is 12345678. The
// agent and the status both follow agentConnected, so the two cannot contradict each other.
Contracts::SupportRequestDto RequestOf(const QUuid& id, bool agentConnected, std::optional<QUuid> device = {})
{
    const auto now = Contracts::DateTimeOffset::FromUnixMilliseconds(QDateTime::currentMSecsSinceEpoch());
    std::optional<Contracts::SupportAgentDto> agent;
    if (agentConnected)
        agent = Contracts::SupportAgentDto(u"POSTE-42"_qs, u"marie"_qs, u"Windows 11"_qs, u"3.1.0"_qs,
                                           u"203.0.113.7"_qs, true, now, u"windows"_qs);
    return Contracts::SupportRequestDto(id, device ? QString() : u"12345678"_qs,
                                        agentConnected ? u"agent_connected"_qs : u"waiting"_qs, now, now, 600,
                                        now, u"203.0.113.7"_qs, agent, {}, {}, {}, device);
}

class HomeModel : public ::testing::Test {
protected:
    // The order matters: the home folder is set before LocalFiles::Of is given the environment,
    // the session is in the store before the services are made over it, and it is loaded before a
    // test builds the page.
    void SetUp() override
    {
        Tarnivex::Localization::ConsoleTexts::Register();
        ASSERT_TRUE(folder.isValid());
        environment.SetHomeFolder(folder.path());
        auto store = std::make_shared<Server::MemoryOnlyTokenStore>();
        store->Save(Server::StoredSession(
            Origin, u"refresh"_qs, profile.Email(),
            Contracts::DateTimeOffset::FromUnixMilliseconds(QDateTime::currentMSecsSinceEpoch())));
        // The services run on the system's time and the page's parts on the manual clock, so
        // Advance moves the page's time and not the source given here.
        services = std::make_unique<Tarnivex::App::AppServices>(
            Server::ServerEndpoint::Parse(Origin), &Server::ClientInfo::Current(), store, server,
            &Tarnivex::Core::TimeSource::System(), nullptr, nullptr,
            Tarnivex::App::LocalFiles::Of(environment));
        ASSERT_TRUE(services->TokenManager().LoadStoredSession());
        navigator = std::make_unique<Tarnivex::App::Navigator>(
            &window, services.get(), [](QUrl) -> QCoro::Task<bool> { co_return false; });
    }

    // The page goes first because its parts refer to the navigator, the clock and other members.
    // In a test without Build home is null, and deleting null does nothing.
    void TearDown() override
    {
        delete home;
        navigator->Dispose();
    }

    // Everything the page needs, none of it the system's: no hub, no camera, the clock the test's.
    HomeParts Parts()
    {
        HomeParts parts;
        parts.Panel.Api = services->SharedApi();
        parts.Panel.ServerAddress = services->Server().BaseAddress();
        parts.Panel.ChatHistory = Server::ChatHistoryStores::None();
        parts.Panel.Profile = profile;
        parts.Panel.Time = &clock;
        parts.Api = services->SharedApi();
        parts.CreateNetwork = [this](QObject* parent) {
            auto* network = new Tarnivex::App::NetworkStatusViewModel(
                *navigator, clock, std::make_unique<Tarnivex::App::NetworkChanges>(nullptr, -1));
            network->setParent(parent);
            return network;
        };
        parts.Local = services->Local();
        parts.Sound = &sound;
        parts.Cameras = &cameras;
        parts.ApplyAppearance = [](const Contracts::AppearanceOptions&) {};
        parts.Language = &Tarnivex::Localization::ConsoleLanguage::Shared();
        parts.SaveLanguage = [](std::optional<QString>) -> QCoro::Task<> { co_return; };
        parts.Restart = [] {};
        parts.Close = [] {};
        parts.Update = std::make_shared<Tarnivex::App::AppUpdate>();
        parts.Sessions = &sessions;
        // A QCoro task starts at once and this one appends before any suspension, so it reads its
        // captured journal while the lambda still exists. A co_await before the append would lose
        // that guarantee.
        parts.CloseScreenViews = [journal = journal]() -> QCoro::Task<> {
            journal->append(u"screen views closed"_qs);
            co_return;
        };
        parts.SignOut = [journal = journal]() -> QCoro::Task<> {
            journal->append(u"signed out"_qs);
            co_return;
        };
        parts.Time = &clock;
        parts.ScreenSettings = &screenSettings;
        return parts;
    }

    // Call it at most once per test: home holds one page, the one that TearDown deletes.
    HomeViewModel* Build() { return home = new HomeViewModel(profile, Parts()); }

    // Starts a device session on the page's panel, as the device list's connect does.
    QUuid StartDeviceSession()
    {
        // The id is returned so that a test can name this session's end with EndOf. The opening
        // runs detached, yet the tests read its effect on the panel right after this returns,
        // without waiting.
        const QUuid id = QUuid::createUuid();
        Tarnivex::Core::FireAndForget(
            home->Support()->OpenDeviceSessionAsync(RequestOf(id, true, QUuid::createUuid())));
        return id;
    }

    static QString EndOf(const QUuid& id)
    {
        return u"DELETE /api/app/v1/support-requests/"_qs + id.toString(QUuid::WithoutBraces);
    }

    // The order of declaration counts: server is built from journal and profile, and sessions from
    // clock, so those stand above them. Destruction runs in reverse, so the navigator goes before
    // the window and the services.
    QTemporaryDir folder;
    Tarnivex::Localization::FixedEnvironment environment;
    const Contracts::AppUserProfile profile = Technician();
    std::shared_ptr<QStringList> journal = std::make_shared<QStringList>();
    std::shared_ptr<InProcessServer> server = std::make_shared<InProcessServer>(journal, profile);
    ManualTimeSource clock;
    Tarnivex::Core::SessionRegistry sessions{clock};
    Tarnivex::Views::ScreenViewSettings screenSettings;
    Tarnivex::App::AudioDevices sound;
    NoCameras cameras;
    std::unique_ptr<Tarnivex::App::AppServices> services;
    Tarnivex::App::MainWindowViewModel window;
    std::unique_ptr<Tarnivex::App::Navigator> navigator;
    HomeViewModel* home = nullptr;
};

// "network" stands twice, once for a missing factory and once for a factory that returns null,
// which shows only when the constructor calls it.
TEST_F(HomeModel, AMissingPartIsNamed)
{
    const std::pair<const char*, std::function<void(HomeParts&)>> cases[] = {
        {"panel.api", [](HomeParts& p) { p.Panel.Api = nullptr; }},
        {"network", [](HomeParts& p) { p.CreateNetwork = nullptr; }},
        {"errors", [](HomeParts& p) { p.Local.Errors = nullptr; }},
        {"cameras", [](HomeParts& p) { p.Cameras = nullptr; }},
        {"sessions", [](HomeParts& p) { p.Sessions = nullptr; }},
        {"signOut", [](HomeParts& p) { p.SignOut = nullptr; }},
        {"screenSettings", [](HomeParts& p) { p.ScreenSettings = nullptr; }},
        {"network", [](HomeParts& p) { p.CreateNetwork = [](QObject*) { return nullptr; }; }},
    };
    for (const auto& [name, remove] : cases) {
        HomeParts parts = Parts();
        remove(parts);
        try {
            HomeViewModel page(profile, std::move(parts));
            // Reached only if the constructor did not throw. The page is a local here and not kept
            // in home, so TearDown does not touch it.
            ADD_FAILURE() << "built without " << name;
        } catch (const Tarnivex::Core::ArgumentError& e) {
            EXPECT_EQ(e.Parameter(), name);
        }
    }
}

TEST_F(HomeModel, EachSectionRunsItsOwnTimersAndAStartedDeviceSessionBringsBackTheSessions)
{
    Build();
    // Attached after Build, so it counts the moves to Team and to Options and nothing from the
    // construction.
    QSignalSpy changed(home, &HomeViewModel::sectionChanged);
    const auto timers = [&] {
        return std::tuple(home->Options()->IsTimerRunning(), home->CameraOptions()->IsTimerRunning(),
                          home->Team()->IsRefreshTimerActive());
    };
    EXPECT_EQ(timers(), std::tuple(false, false, false)) << "no section timer before a section is chosen";
    home->showSection(HomeSection::Team);
    EXPECT_EQ(timers(), std::tuple(false, false, true));
    home->showSection(HomeSection::Options);
    EXPECT_EQ(timers(), std::tuple(true, true, false));
    home->showSection(HomeSection::Options);
    home->showSection(-1);
    EXPECT_EQ(changed.count(), 2) << "an unchanged or unknown section notifies nothing";

    StartDeviceSession();
    EXPECT_EQ(home->Section(), HomeSection::Sessions);
    EXPECT_EQ(timers(), std::tuple(false, false, false)) << "leaving the options stops their timers";

    // The team is shown again so that a timer is running when the page is disposed; otherwise the
    // last check would hold without Dispose having stopped anything.
    home->showSection(HomeSection::Team);
    home->Dispose();
    EXPECT_EQ(timers(), std::tuple(false, false, false));
}

TEST_F(HomeModel, RestartAndUpdateWaitWhileACustomersAgentIsConnected)
{
    Build();
    const QUuid waiting = QUuid::createUuid(), connected = QUuid::createUuid();
    home->Support()->Apply(RequestOf(waiting, false), true);
    EXPECT_TRUE(home->MayClose()) << "a code nobody entered yet";
    home->Support()->Apply(RequestOf(connected, true), true);
    EXPECT_FALSE(home->MayClose());
    home->showSection(HomeSection::Options);
    EXPECT_FALSE(home->Language()->CanRestart());
    home->Support()->Close(connected);
    EXPECT_TRUE(home->MayClose());
}

TEST_F(HomeModel, OpenDeviceSessionsAreRegisteredUntilTheyEnd)
{
    Build();
    EXPECT_FALSE(sessions.HasOpenSessions());
    StartDeviceSession();
    ASSERT_TRUE(home->Support()->HasDeviceSessions());
    EXPECT_EQ(sessions.Count(), 1);
    StartDeviceSession();
    EXPECT_EQ(sessions.Count(), 1) << "one registration for all of the page's device sessions";
    home->Dispose();
    EXPECT_FALSE(sessions.HasOpenSessions()) << "a disposed page leaves nothing to end";
}

TEST_F(HomeModel, SignOutClosesTheViewsThenEndsTheDeviceSessionsThenSignsOut)
{
    Build();
    const QUuid id = StartDeviceSession();
    // Cleared once the session has started, so the requests that opened it stay out of the order
    // under test.
    journal->clear();
    home->SignOutCommand()->execute();
    EXPECT_TRUE(home->IsSigningOut());
    ASSERT_TRUE(WaitUntil([&] { return journal->contains(u"signed out"_qs); }));
    const QStringList calls = journal->filter(QRegularExpression(u"^(screen views|DELETE|signed out)"_qs));
    EXPECT_EQ(calls, QStringList({u"screen views closed"_qs, EndOf(id), u"signed out"_qs}))
        << journal->join(u", "_qs).toStdString();
}

TEST_F(HomeModel, AServerThatNeverAnswersTheEndDelaysTheSignOutOnlyUntilTheLimit)
{
    server->StallEnds = true;
    Build();
    const QUuid id = StartDeviceSession();
    home->SignOutCommand()->execute();
    // The clock may move only after the end has reached the server: a limit that had not begun to
    // run would not be passed by the advance.
    ASSERT_TRUE(WaitUntil([&] { return journal->contains(EndOf(id)); }));
    EXPECT_FALSE(journal->contains(u"signed out"_qs)) << "the end is still under way";
    clock.Advance(HomeViewModel::SignOutCloseLimit);
    EXPECT_TRUE(WaitUntil([&] { return journal->contains(u"signed out"_qs); }));
    // The end left to finish on its own answers at last, before the test's parts go.
    server->StallEnds = false;
    // Both ways out of the stall, an answer and a stop, lower this count. At 0 the coroutine no
    // longer waits inside the server object.
    EXPECT_TRUE(WaitUntil([&] { return server->StalledEnds == 0; }));
}

} // namespace
