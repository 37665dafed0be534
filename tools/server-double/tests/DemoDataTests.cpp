// The standalone program's demo (SeedDemo and LiveDemo): an administrator and devices that name who
// enrolled them, presence only for technicians signed in, a request that is its creator's and whose expiry
// counts down, and a device connect answered by the device's Windows computer when the device is online.
#include "ServerDouble.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Tarnivex::ServerDouble;
using namespace std::chrono_literals;

namespace {

// Each test runs against its own server double, listening in this same process. That lets a test
// compare an HTTP answer with server.State() directly and move the server's clock by hand instead
// of waiting.
class DemoData : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.Seed();
        server.SeedDemo();
        // With no delay before a device's answer, the connect test waits only for events to be
        // processed.
        server.State().DeviceAnswersAfterMs = 0;
        // A fatal failure in SetUp makes the framework skip the test body, so no test sends
        // requests to a double that is not listening.
        ASSERT_NE(server.Listen(), 0);
    }

    // The email must belong to a seeded technician, because the lookup result is dereferenced
    // without a check.
    const Technician& ByEmail(const QString& email) { return *server.State().FindByEmail(email); }

    // Signs in without an HTTP request: the double issues the tokens directly. The returned object
    // is the session that Ask takes its access token from, and it also holds the refresh token
    // that logout needs.
    QJsonObject SignIn(const QString& email) { return server.IssueTokens(ByEmail(email).Id); }

    // One request to the double, answered by this thread's event loop; the status and the JSON body.
    std::pair<int, QJsonValue> Ask(const QByteArray& method, const QString& path, const QJsonObject& session,
                                   const QJsonObject& body = {})
    {
        QNetworkRequest request(QUrl(server.Origin() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_qs);
        request.setRawHeader("Authorization", "Bearer " + session.value(u"accessToken").toString().toUtf8());
        // The timeout ends a request that gets no answer, so the wait below cannot last forever.
        // Such a reply has no status attribute, and the status returned is then 0.
        request.setTransferTimeout(30000);
        // The body goes out with every method, so a call that gives none still sends an empty JSON
        // object.
        QNetworkReply* reply =
            network.sendCustomRequest(request, method, QJsonDocument(body).toJson(QJsonDocument::Compact));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        // The deletion waits for a later return to an event loop, so the reply can still be read
        // in the lines below.
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
        // A body that is not an array becomes an object, and an empty or unreadable one becomes an
        // empty object, as with the 204 of a logout.
        return {status, document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object())};
    }

    QJsonArray Requests(const QJsonObject& session)
    {
        // The status is dropped and anything but an array reads as an empty list, so a test that
        // expects requests must check the size before it indexes.
        return Ask("GET", u"/api/app/v1/support-requests"_qs, session).second.toArray();
    }

    bool Online(const QJsonObject& session, const QString& email)
    {
        for (const QJsonValue& member :
             Ask("GET", u"/api/app/v1/team"_qs, session).second.toObject().value(u"members").toArray())
            if (member[u"email"].toString() == email)
                return member[u"online"].toBool();
        // An email missing from the team must fail the test here. The false returned alone would
        // satisfy a check that the technician is offline.
        ADD_FAILURE() << "no team member " << email.toStdString();
        return false;
    }

    // Declared before the network manager and so destroyed after it: the client side goes away
    // while the server still exists.
    ServerDouble server;
    QNetworkAccessManager network;
};

TEST_F(DemoData, AnAdministratorAndDevicesEnrolledBySampleTechnicians)
{
    int admins = 0;
    for (const Technician& t : server.State().Technicians)
        admins += t.Role == u"OrganizationAdmin" ? 1 : 0;
    EXPECT_EQ(admins, 1);
    const QJsonObject session = SignIn(u"sophie@kestova.test"_qs);
    const QJsonArray devices = Ask("GET", u"/api/app/v1/devices"_qs, session).second.toArray();
    // The loop below would pass on an empty list, so the size is checked first.
    ASSERT_GE(devices.size(), 3);
    for (const QJsonValue& device : devices) {
        const Technician* enroller =
            server.State().Find(QUuid::fromString(device[u"enrolledById"].toString()));
        // Fatal, because the next line dereferences the pointer. The id must resolve to a
        // technician the server knows, not merely be present.
        ASSERT_TRUE(enroller) << device[u"name"].toString().toStdString();
        EXPECT_EQ(device[u"enrolledByName"].toString(), enroller->DisplayName);
    }
    bool listed = false;
    for (const QJsonValue& account : server.State().DeviceAccess.value(u"accounts").toArray())
        listed = listed || account[u"email"].toString() == u"sophie@kestova.test";
    EXPECT_TRUE(listed);
}

// Presence is followed through one session: claire reads the team list before hugo signs in, while
// he is signed in and after he logs out.
TEST_F(DemoData, OnlyTechniciansSignedInAreOnline)
{
    const QJsonObject claire = SignIn(u"claire@kestova.test"_qs);
    EXPECT_TRUE(Online(claire, u"claire@kestova.test"_qs));
    EXPECT_FALSE(Online(claire, u"hugo@kestova.test"_qs));
    const QJsonObject hugo = SignIn(u"hugo@kestova.test"_qs);
    EXPECT_TRUE(Online(claire, u"hugo@kestova.test"_qs));

    // A hand-over needs a colleague who is there.
    const auto created = Ask("POST", u"/api/app/v1/support-requests"_qs, claire);
    ASSERT_EQ(created.first, 200);
    const QString id = created.second[u"id"].toString();
    // Lea has not signed in during this test, so the hand-over to her is refused with a conflict.
    EXPECT_EQ(Ask("POST", u"/api/app/v1/support-requests/"_qs + id + u"/transfer"_qs, claire,
                  {{u"technicianId"_qs, ByEmail(u"lea@kestova.test"_qs).Id.toString(QUuid::WithoutBraces)}})
                  .first,
              409);

    // Logging out takes hugo's presence away at once: the very next team list shows him offline,
    // with no clock advance between.
    EXPECT_EQ(
        Ask("POST", u"/api/app/v1/auth/logout"_qs, hugo, {{u"refreshToken"_qs, hugo[u"refreshToken"]}}).first,
        204);
    EXPECT_FALSE(Online(claire, u"hugo@kestova.test"_qs));
}

TEST_F(DemoData, ARequestIsItsCreatorsAndItsExpiryCountsDown)
{
    const QJsonObject claire = SignIn(u"claire@kestova.test"_qs);
    const QJsonObject hugo = SignIn(u"hugo@kestova.test"_qs);
    const auto created = Ask("POST", u"/api/app/v1/support-requests"_qs, claire);
    ASSERT_EQ(created.first, 200);
    const QUuid id = QUuid::fromString(created.second[u"id"].toString());
    // Ownership is checked on both sides: the server's own record names claire, and hugo's list
    // stays empty although he is signed in.
    EXPECT_EQ(server.State().RequestOwners.value(id), ByEmail(u"claire@kestova.test"_qs).Id);
    EXPECT_TRUE(Requests(hugo).isEmpty());

    server.AdvanceClock(60s);
    const QJsonArray seen = Requests(claire);
    ASSERT_EQ(seen.size(), 1);
    const int left = seen[0][u"expiresInSeconds"].toInt();
    // The expiry is kept to the second: the minute passed leaves 539 or 540 seconds.
    EXPECT_GE(left, 539);
    EXPECT_LE(left, 540);
    // The clock has now moved 660 seconds in all, past the 600 that the range above implies. The
    // request must still be listed, with 0 seconds left and not a negative number.
    server.AdvanceClock(600s);
    const QJsonArray later = Requests(claire);
    ASSERT_EQ(later.size(), 1);
    EXPECT_EQ(later[0][u"expiresInSeconds"].toInt(), 0);
}

TEST_F(DemoData, TheDeviceAnswersItsConnectAsAWindowsComputer)
{
    const QJsonObject claire = SignIn(u"claire@kestova.test"_qs);
    // A copy of the first demo device, the one expected to answer. Its machine name is compared
    // with the agent's at the end.
    const QJsonObject device = server.State().Devices.first();
    const auto connected =
        Ask("POST", u"/api/app/v1/devices/"_qs + device[u"id"].toString() + u"/connect"_qs, claire);
    ASSERT_EQ(connected.first, 200);
    const QString id = connected.second[u"id"].toString();
    const QJsonObject offline = server.State().Devices.at(1);
    // The second demo device has to be offline, or the check that it stays silent would prove
    // nothing.
    ASSERT_FALSE(offline[u"isOnline"].toBool());
    const auto waiting =
        Ask("POST", u"/api/app/v1/devices/"_qs + offline[u"id"].toString() + u"/connect"_qs, claire);
    // Connecting to an offline device is accepted too, and its request simply waits. Its status is
    // read only after the other device has answered, so both have had time to react.
    ASSERT_EQ(waiting.first, 200);

    // Polls until the first device's request reports a connected agent or 30 seconds pass. The
    // double works on this thread, so each round processes events for up to 50 ms before asking
    // for the list again; a plain sleep would stop the server as well.
    QJsonObject answered;
    const QDeadlineTimer limit(30s);
    while (answered.isEmpty() && !limit.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        for (const QJsonValue& request : Requests(claire))
            if (request[u"id"].toString() == id && request[u"status"].toString() == u"agent_connected")
                answered = request.toObject();
    }
    ASSERT_FALSE(answered.isEmpty()) << "the device never answered";
    // The offline device stays silent.
    for (const QJsonValue& request : Requests(claire))
        if (request[u"id"] == waiting.second[u"id"])
            EXPECT_EQ(request[u"status"].toString(), u"active"_qs);
    const QJsonObject agent = answered[u"agent"].toObject();
    EXPECT_EQ(agent[u"platform"].toString(), u"windows"_qs);
    EXPECT_EQ(agent[u"machineName"].toString(), device[u"machineName"].toString());
    EXPECT_TRUE(agent[u"isOnline"].toBool());
    EXPECT_TRUE(agent[u"isUnattended"].toBool());
    EXPECT_EQ(answered[u"control"].toString(), u"granted"_qs);
    // The key is requested only now that the agent is connected. If it is missing, the failure
    // message prints the whole answer.
    const auto key = Ask("GET", u"/api/app/v1/support-requests/"_qs + id + u"/elevation/key"_qs, claire);
    EXPECT_EQ(key.first, 200);
    EXPECT_FALSE(key.second.toObject().value(u"publicKey").toString().isEmpty())
        << QJsonDocument(key.second.toObject()).toJson().toStdString();
}

} // namespace
