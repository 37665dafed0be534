// Elevation against the server double: by the customer's consent, and with administrator credentials
// sealed by the console for the key that the double's "customer computer" published, which the double
// opens with its private half.
#include "SupportPanelFixture.h"

#include "SupportRequestRoutes.h"

#include <optional>

using namespace Kestova::Testing::Workspace;
using Kestova::Testing::Await;
using Kestova::Testing::WaitUntil;
using Tarnivex::ServerDouble::Fault;
using Tarnivex::Workspace::SupportRequestItemViewModel;

namespace {

// Checks both ways to elevate on a customer's computer, from the panel's call to what the server
// double received. SetUp starts the panel and records closed screens; Controlled then lists a
// request with granted control, and each test looks at the elevation requests, the opened secret
// and the screens closed. The sealed way has a fixed order: published key, secret, elevation
// request, screen closed. The failure tests break it at different steps and check that the later
// ones do not happen.
const QString KeyNotPublished =
    u"The customer's computer has not published its key yet: try again in a moment."_qs;
// The outcome when the panel goes away before the server has confirmed. It has to be a text,
// because nullopt would count as success and close the window.
const QString NotSent =
    u"The sending was interrupted before the server confirmed it: send the credentials again."_qs;

class ElevationTest : public SupportPanelTest {
protected:
    void SetUp() override
    {
        StartLive();
        closed = panel->ScreenViewClosed.Subscribe([this](const QUuid& id) { closedScreens.push_back(id); });
    }

    // A customer computer under control, with the given elevation state.
    SupportRequestItemViewModel* Controlled(const QJsonValue& elevation = QJsonValue(),
                                            const QJsonValue& mode = QJsonValue())
    {
        QJsonObject record = Connected(WaitingRequest(id, Now()), u"granted"_qs);
        // The default is a JSON null, so the record carries the key with no value; toString then
        // gives an empty string, which is what the wait below expects from Elevation.
        record.insert(u"elevation"_qs, elevation);
        record.insert(u"elevationMode"_qs, mode);
        // Stored first, so that the server already knows the request when the panel acts on the
        // pushed row.
        Store(record);
        Push(record);
        // Waiting for the row alone would not do: a second call reuses the same id, and the old
        // row would pass before "installed" had arrived.
        EXPECT_TRUE(WaitUntil([&] { return Item(id) && Item(id)->Elevation() == elevation.toString(); }));
        return Item(id);
    }

    QString Path(const char* tail) const { return RequestPath(id) + QString::fromLatin1(tail); }
    // Counts a request once the double has received it, even while its answer is held back.
    int Posts(const char* tail) { return services.server.CountRequests("POST", Path(tail)); }

    // Gives an empty object when no elevation was requested, so a check on a field fails as a
    // comparison instead of reading past the end of an empty list.
    QJsonObject LastElevation()
    {
        const auto& requests = services.server.State().ElevationRequests;
        return requests.isEmpty() ? QJsonObject() : requests.last().second;
    }

    const QUuid id = QUuid::createUuid();
    std::vector<QUuid> closedScreens;
    Tarnivex::Core::Subscription closed;
};

} // namespace

TEST_F(ElevationTest, ConsentClosesTheScreenUnlessAnInstalledOneTimeComponentUpgradesItself)
{
    SupportRequestItemViewModel* item = Controlled();
    ASSERT_TRUE(item->ElevationState().CanRequestAdmin());
    Await(panel->RequestAdminAsync(item));
    EXPECT_EQ(LastElevation().value(u"method").toString(), u"client_consent");
    EXPECT_EQ(LastElevation().value(u"mode").toString(), u"one_time");
    // A missing key would be undefined, for which isNull is false, so this demands that purpose is
    // sent as an explicit null.
    EXPECT_TRUE(LastElevation().value(u"purpose").isNull());
    EXPECT_EQ(closedScreens, std::vector<QUuid>{id});
    EXPECT_FALSE(item->IsBusy());

    // An installed one-time component can install permanent access itself: the screen stays.
    closedScreens.clear();
    // Same id as before: the existing row changes to an installed one-time component, the state
    // that allows the upgrade.
    item = Controlled(u"installed"_qs, u"one_time"_qs);
    ASSERT_TRUE(item->CanUpgradeToPermanent());
    Await(panel->RequestPermanentAsync(item));
    EXPECT_EQ(LastElevation().value(u"mode").toString(), u"permanent");
    EXPECT_TRUE(closedScreens.empty());
    EXPECT_TRUE(panel->ErrorMessage().isEmpty());
}

TEST_F(ElevationTest, ARefusedConsentRequestIsShownAndKeepsTheScreen)
{
    SupportRequestItemViewModel* item = Controlled();
    services.server.FailNext(Path("/elevation"), 409, u"elevation_in_progress"_qs);
    // This call hands back nothing to await, unlike RequestAdminAsync, so the test watches the
    // error line and then the busy flag.
    panel->requestAdmin(item);
    ASSERT_TRUE(WaitUntil([&] { return !panel->ErrorMessage().isEmpty(); }));
    EXPECT_EQ(panel->ErrorMessage(), u"A service installation is already in progress for this computer.");
    EXPECT_TRUE(closedScreens.empty());
    EXPECT_TRUE(WaitUntil([&] { return !item->IsBusy(); }));
}

TEST_F(ElevationTest, SealedCredentialsReachOnlyTheCustomerComputerAsTyped)
{
    Controlled();
    Tarnivex::ServerDouble::PublishElevationKey(services.server, id);
    // The blanks around the password show that this path does not trim; trimming user and domain
    // belongs to the window's model.
    const std::optional<QString> outcome = Await(panel->SealAndSendCredentialsAsync(
        id, u"Administrateur"_qs, u"."_qs, u"  mot de passe  "_qs, /*permanent=*/true));
    ASSERT_FALSE(outcome) << outcome->toStdString();

    // The double saw the envelope only; its computer opened it with the private half.
    for (const auto& request : services.server.Requests())
        EXPECT_FALSE(request.Body.contains("mot de passe")) << request.Path.toStdString();
    const auto opened = services.server.State().ElevationSecrets.value(id);
    EXPECT_EQ(opened.User, u"Administrateur");
    // HasDomain tells a domain that was sent from one left out, which an empty Domain alone could
    // not do.
    EXPECT_TRUE(opened.HasDomain);
    EXPECT_EQ(opened.Domain, u".");
    EXPECT_EQ(opened.Password, u"  mot de passe  ");
    EXPECT_EQ(LastElevation().value(u"method").toString(), u"technician_credentials");
    EXPECT_EQ(LastElevation().value(u"mode").toString(), u"permanent");
    EXPECT_EQ(closedScreens, std::vector<QUuid>{id}) << "closed for permanent access too";

    // Without a domain the credentials carry none; one-time access.
    ASSERT_FALSE(Await(panel->SealAndSendCredentialsAsync(id, u"admin"_qs, std::nullopt, u"x"_qs, false)));
    // The second secret has taken the place of the first under the same id: HasDomain was true
    // above and is false now.
    EXPECT_FALSE(services.server.State().ElevationSecrets.value(id).HasDomain);
    EXPECT_EQ(LastElevation().value(u"mode").toString(), u"one_time");
}

TEST_F(ElevationTest, WithoutAPublishedKeyNothingIsSent)
{
    Controlled();
    EXPECT_EQ(Await(panel->SealAndSendCredentialsAsync(id, u"admin"_qs, std::nullopt, u"secret"_qs, false)),
              std::optional<QString>(KeyNotPublished));
    // Neither route is called, so the missing key is noticed before anything about the credentials
    // leaves the console.
    EXPECT_EQ(Posts("/elevation/secret"), 0);
    EXPECT_EQ(Posts("/elevation"), 0);
    EXPECT_TRUE(closedScreens.empty());
}

TEST_F(ElevationTest, FailuresAreReturnedToTheWindowAndLeaveThePanelsErrorLineAlone)
{
    Controlled();
    Tarnivex::ServerDouble::PublishElevationKey(services.server, id);
    // Only the second step fails: the secret goes through on its own route, then the elevation
    // request is refused.
    services.server.FailNext(Path("/elevation"), 409, u"agent_unavailable"_qs);
    EXPECT_EQ(Await(panel->SealAndSendCredentialsAsync(id, u"admin"_qs, std::nullopt, u"secret"_qs, false)),
              std::optional<QString>(
                  u"The customer's support program is not connected: wait for it to reconnect."_qs));
    EXPECT_EQ(Posts("/elevation/secret"), 1) << "the secret stays supplied without an elevation request";
    EXPECT_TRUE(panel->ErrorMessage().isEmpty());
    EXPECT_TRUE(closedScreens.empty());
}

TEST_F(ElevationTest, APanelDisposedDuringTheSendingDoesNotPassForASuccess)
{
    Controlled();
    Tarnivex::ServerDouble::PublishElevationKey(services.server, id);
    // Holding the answer to the secret puts the disposal exactly between the two steps.
    services.server.MisbehaveNext(Path("/elevation/secret"), Fault::Hold);
    auto sending = panel->SealAndSendCredentialsAsync(id, u"admin"_qs, std::nullopt, u"secret"_qs, false);
    ASSERT_TRUE(WaitUntil([&] { return Posts("/elevation/secret") == 1; }));
    panel->Dispose();
    // The outcome arrives while the server's answer is still held, so disposal alone ends the
    // wait.
    EXPECT_EQ(Await(std::move(sending)), std::optional<QString>(NotSent));
    services.server.ReleaseHeld();
    // Checked after the release: a late answer to the secret must not set off the elevation
    // request.
    EXPECT_EQ(Posts("/elevation"), 0);
    EXPECT_TRUE(closedScreens.empty());
}
