/*
 * Drives the API client against a server double on the same thread and checks both what it sends
 * and how each kind of answer comes back. A test queues answers or faults for a path on s.server,
 * then waits for a call through s.api; the result is read from the returned value, the exception,
 * or the requests the double recorded. Queued answers are used up by requests, so each must be
 * queued just before the call it is meant for. The double keeps its state through a test, so later
 * steps rely on the ids and counts of earlier ones.
 */
#include "ServerDoubleFixture.h"

#include "server/crypto/ElevationSealing.h"
#include "server/http/ClientOutdatedException.h"
#include "server/http/ServerUnavailableException.h"

#include "contracts/Routes.h"

#include "SupportRequestRoutes.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Tarnivex::Server;
using namespace Kestova::Testing;
using namespace Tarnivex::ServerDouble;
using namespace Tarnivex::Contracts;
using namespace std::chrono_literals;

namespace {

const QString MePath = u"/api/app/v1/me"_qs;
const QString RefreshPath = u"/api/app/v1/auth/refresh"_qs;

// Each test starts signed in as technician 0, whose address Me() is expected to return. GoogleTest
// builds a new fixture for each test, so request counts and queued answers do not carry over from
// one to the next.
class ApiClientTest : public ::testing::Test {
protected:
    void SetUp() override { s.SignIn(); }

    AppUserProfile Me() { return Kestova::Testing::Await(s.api->SendAsync<AppUserProfile>("GET", MePath)); }

    // Returns the exception by value so that a test can examine it after the handler has ended.
    // The handler for E has to stand before the general one, or a type derived from std::exception
    // would never reach it. A class derived from E is accepted too, but comes back sliced to E.
    template <class E> E FailureOfMe()
    {
        try {
            Me();
        } catch (const E& e) {
            return e;
        } catch (const std::exception& other) {
            ADD_FAILURE() << "other error: " << other.what();
            // ADD_FAILURE only records the failure; rethrowing ends the test body, which has no E
            // to go on with.
            throw;
        }
        ADD_FAILURE() << "no error";
        // Reached when Me() succeeds. There is no E to return, so this throw leaves the function
        // after the failure is recorded.
        throw std::logic_error("no error");
    }
    // A missing key gives an undefined QJsonValue, for which isNull() is false. The isNull()
    // checks below therefore prove that the key was sent with an explicit null, not left out.
    QJsonObject LastBody() const { return QJsonDocument::fromJson(s.server.Requests().last().Body).object(); }
    // Read what is needed before sending again: a later request may move the record this reference
    // points to.
    const DoubleRequest& Last() const { return s.server.Requests().last(); }

    DoubleServices s{3s}; // short enough for the stalls, long enough for a busy machine
};

TEST_F(ApiClientTest, RequestsCarryTheTokenAndTheConsoleHeaders)
{
    EXPECT_EQ(Me().Email(), s.Tech(0).Email);
    const DoubleRequest& request = Last();
    EXPECT_EQ(request.Header("Authorization"), "Bearer " + s.tokens->CurrentAccessToken()->Value.toLatin1());
    EXPECT_EQ(request.Header("X-Tarnivex-Version"), "2.5.0");
    EXPECT_EQ(request.Header("User-Agent"), "Tarnivex.App/2.5.0 (Linux)");
    // Compared with the display language of the running process, so the test does not depend on
    // the machine's locale.
    EXPECT_EQ(request.Header("Accept-Language"), ServerHttp::DisplayLanguage().toLatin1());
}

TEST_F(ApiClientTest, ARefusedTokenIsRefreshedOnceAndTheRequestSentAgain)
{
    s.server.ExpireAccessTokens();
    EXPECT_EQ(Me().Email(), s.Tech(0).Email);
    // One call to Me() makes three requests here: the refused GET, the refresh, and the GET with
    // the new token. Hence one POST and two GETs.
    EXPECT_EQ(s.server.CountRequests("POST", RefreshPath), 1);
    EXPECT_EQ(s.server.CountRequests("GET", MePath), 2);

    // The problem code alone says the same; a second refusal is mapped, not retried.
    for (int i = 0; i < 2; ++i)
        s.server.AnswerNext(MePath, 401, "application/json", R"({"code":"invalid_token"})");
    // The first queued 401 triggers the refresh and the second meets the resent request. With only
    // one queued, the resend would succeed and there would be no error to examine. Counts run
    // through the whole test, so this refresh raises the total from 1 to 2.
    EXPECT_EQ(FailureOfMe<AppApiException>().StatusCode(), 401);
    EXPECT_EQ(s.server.CountRequests("POST", RefreshPath), 2);

    // Any other 401 is no reason to refresh.
    s.server.FailNext(MePath, 401, u"forbidden_here"_qs);
    // Queued once only: if the client did resend, the double would answer normally and FailureOfMe
    // would report "no error". The refresh total below must stay at 2.
    EXPECT_EQ(FailureOfMe<AppApiException>().ErrorCode(), u"forbidden_here"_qs);
    EXPECT_EQ(s.server.CountRequests("POST", RefreshPath), 2);
}

TEST_F(ApiClientTest, AnswersMapOntoTheErrorFamily)
{
    s.server.FailNext(MePath, 503, {}, "30");
    auto unavailable = FailureOfMe<ServerUnavailableException>();
    EXPECT_EQ(unavailable.Message(), u"The server is temporarily unavailable."_qs);
    EXPECT_EQ(unavailable.StatusCode(), 503);
    // Retry-After is given in seconds and the count in units of 100 ns: 30 × 10,000,000 =
    // 300,000,000.
    EXPECT_EQ(unavailable.RetryAfter()->count(), 30LL * 10'000'000);
    s.server.FailNext(MePath, 429);
    EXPECT_EQ(FailureOfMe<ServerUnavailableException>().Message(),
              u"The server is limiting requests: retrying in a moment."_qs);

    int outdated = 0;
    // A 426 is reported twice over, as an exception to the caller and as a signal of the token
    // manager. The connection has to exist before the request, and the count of 1 shows that the
    // signal is not repeated.
    QObject::connect(s.tokens.get(), &TokenManager::ClientOutdated, [&] { ++outdated; });
    s.server.FailNext(MePath, 426);
    EXPECT_EQ(FailureOfMe<ClientOutdatedException>().Message(),
              u"Redémarrez l'application pour la mettre à jour."_qs);
    EXPECT_EQ(outdated, 1);

    s.server.AnswerNext(MePath, 404, "text/html", "<html>not here</html>");
    // An HTML body carries no problem code, so ErrorCode() is empty and the message gives the
    // status alone. The next case has a code, and the message then appends it.
    auto html = FailureOfMe<AppApiException>();
    EXPECT_EQ(html.Message(), u"Unexpected server error (HTTP 404)."_qs);
    EXPECT_FALSE(html.ErrorCode());
    s.server.FailNext(MePath, 404, u"not_found"_qs);
    EXPECT_EQ(FailureOfMe<AppApiException>().Message(), u"Unexpected server error (HTTP 404, not_found)."_qs);

    s.server.AnswerNext(MePath, 200, "application/json", "null");
    // JSON null parses but holds no profile, and this error keeps the HTTP status. The bodies
    // below fail while being read and give status 0 instead.
    EXPECT_EQ(FailureOfMe<AppApiException>().StatusCode(), 200);
    // Three ways to be unreadable: nothing at all, valid JSON that does not form a profile, and
    // JSON cut off in the middle.
    for (const QByteArray& body : {QByteArray(), QByteArray(R"({"id":5})"), QByteArray("{\"id\":")}) {
        s.server.AnswerNext(MePath, 200, "application/json", body);
        auto unreadable = FailureOfMe<AppApiException>();
        EXPECT_EQ(unreadable.StatusCode(), 0) << body.toStdString();
        EXPECT_EQ(unreadable.Message(), u"Unreadable response from the server."_qs);
        // The reading error is kept as the inner cause, since the message shown is the same for
        // all three bodies.
        EXPECT_TRUE(unreadable.Inner());
    }
}

TEST_F(ApiClientTest, BrokenStalledAndOversizedAnswersEndWithinTheLimits)
{
    const QString unreachable = u"The server cannot be reached."_qs;
    const QString notResponding = u"The server is not responding."_qs;
    // A connection that closes early counts as unreachable; one that stays open but silent counts
    // as not responding, once the fixture's 3 s limit has run out.
    const std::pair<Fault, QString> faults[] = {
        {Fault::Drop, unreachable},
        {Fault::Partial, unreachable},
        {Fault::Stall, notResponding},
        {Fault::StallAfterHeaders, notResponding},
    };
    for (const auto& [fault, text] : faults) {
        // An HTTP client may resend a request whose connection closed inside the status line: every attempt
        // is dropped, and what the resends left of the script is cleared.
        s.server.MisbehaveNext(MePath, fault, {}, fault == Fault::Drop ? 3 : 1);
        auto e = FailureOfMe<ServerUnavailableException>();
        s.server.ClearScript();
        EXPECT_EQ(e.Message().toStdString(), text.toStdString()) << static_cast<int>(fault);
        // No status is reported even for StallAfterHeaders, where the headers did arrive: an
        // answer that was never completed counts as no answer.
        EXPECT_FALSE(e.StatusCode());
        EXPECT_FALSE(e.RetryAfter());
    }
    // The double still serves the console after all that.
    EXPECT_EQ(Me().Email(), s.Tech(0).Email);
}

TEST(ApiClientSizeLimitTest, EndlessAndOversizedAnswersEndOnTheSizeLimitAlone)
{
    // The double writes on this thread, so how fast a mebibyte arrives depends on the machine's load: the
    // request limit here cannot come first, and only the 1 MiB limit can end these answers.
    DoubleServices s{std::chrono::hours(1)};
    s.SignIn();
    // Both handlers reduce the failure to its text, which is what tells the cases apart below:
    // "cannot be reached" for an answer cut off at the limit, "Unreadable" for one read to its
    // end. "no error" matches neither, and any other exception escapes and fails the test.
    const auto failureOfMe = [&] {
        try {
            Kestova::Testing::Await(s.api->SendAsync<AppUserProfile>("GET", MePath));
        } catch (const ServerUnavailableException& e) {
            return e.Message().toStdString();
        } catch (const AppApiException& e) {
            return e.Message().toStdString();
        }
        return std::string("no error");
    };
    s.server.MisbehaveNext(MePath, Fault::Endless, {}, 1);
    EXPECT_EQ(failureOfMe(), "The server cannot be reached.");
    s.server.ClearScript();
    // The limit is 1024 × 1024 = 1,048,576 bytes, so this answer is one byte too long, while the
    // one queued after it fits exactly. The pair pins the limit as inclusive.
    s.server.OversizeNext(MePath, 1'048'577);
    EXPECT_EQ(failureOfMe(), "The server cannot be reached.");
    s.server.OversizeNext(MePath, 1'048'576);
    // Exactly the limit is read whole, and refused only as no profile.
    EXPECT_EQ(failureOfMe(), "Unreadable response from the server.");
}

TEST_F(ApiClientTest, AnotherOriginNeverSeesTheToken)
{
    Tarnivex::ServerDouble::ServerDouble other;
    other.Listen();
    HttpRequest request;
    request.Url = QUrl(other.Origin() + u"/api/app/v1/me"_qs);
    // Set by hand although the sender normally adds the token itself: the empty header seen by the
    // other server then proves that a token already present is removed too, not merely that none
    // is added.
    request.Headers.Add("Authorization", "Bearer secret");
    const HttpResponse response = Kestova::Testing::Await(s.authorised->SendAsync(request));
    // At this level a 401 comes back as an ordinary response; turning statuses into exceptions is
    // left to the API client.
    EXPECT_EQ(response.StatusCode, 401);
    EXPECT_TRUE(other.Requests().last().Header("Authorization").isEmpty());
}

// Walks one support request from creation to cancellation. The steps share its id, so their order
// matters: cancelling comes last because the request is gone afterwards.
TEST_F(ApiClientTest, SupportRequestOperations)
{
    const SupportRequestDto created = Kestova::Testing::Await(s.api->CreateSupportRequestAsync());
    EXPECT_TRUE(Last().Body.isEmpty());
    EXPECT_EQ(Last().Method, "POST");
    const QUuid id = created.Id();
    EXPECT_EQ(Kestova::Testing::Await(s.api->ListSupportRequestsAsync())->size(), 1u);
    Kestova::Testing::Await(s.api->RequestControlAsync(id));
    const ChatMessageDto message = Kestova::Testing::Await(s.api->SendChatAsync(id, u"Bonjour"_qs));
    EXPECT_EQ(message.Text(), u"Bonjour"_qs);
    Kestova::Testing::Await(
        s.api->SyncChatHistoryAsync(id, MakeList<std::optional<ChatMessageDto>>({message})));
    Kestova::Testing::Await(s.api->SetSupportNotesAsync(id, u"note"_qs));
    Kestova::Testing::Await(s.api->RequestElevationAsync(id, u"client_consent"_qs, u"one_time"_qs, {}));
    EXPECT_TRUE(LastBody().value(u"purpose").isNull());
    // The double's customer computer publishes its key and opens what is sealed for it.
    const QString key = PublishElevationKey(s.server, id);
    EXPECT_EQ(Kestova::Testing::Await(s.api->GetElevationKeyAsync(id)), key);
    Kestova::Testing::Await(
        s.api->SupplyElevationSecretAsync(id, ElevationSealing::Seal(key, u"admin"_qs, {}, u"pw"_qs)));
    // The user name can be read here only if the double opened the sealed secret, so this covers
    // the published key, the sealing and the transport together.
    EXPECT_EQ(s.server.State().ElevationSecrets.value(id).User, u"admin"_qs);
    const auto ice = Kestova::Testing::Await(s.api->GetIceServersAsync(id));
    // Compared as lists, so the order of the servers has to survive as well.
    EXPECT_EQ(QStringList(ice->begin(), ice->end()), s.server.State().IceServers);
    const auto screen = Kestova::Testing::Await(s.api->StartScreenAsync(id, u"v=0"_qs));
    Kestova::Testing::Await(s.api->StopScreenAsync(id, screen.SessionId()));
    EXPECT_EQ(Last().Method, "DELETE");
    // QUuid::toString() puts braces around the id by default; the path needs the bare form.
    EXPECT_EQ(Last().Path,
              SupportApi::ScreenPath(id) + u"/"_qs + screen.SessionId().toString(QUuid::WithoutBraces));
    Kestova::Testing::Await(s.api->StartFileLinkAsync(id, u"v=0"_qs));
    const QUuid colleague = s.Tech(1).Id;
    Kestova::Testing::Await(s.api->OfferTransferAsync(id, colleague, nullptr));
    // The nullptr history is sent as an explicit null.
    EXPECT_TRUE(LastBody().value(u"history").isNull());
    Kestova::Testing::Await(s.api->CancelTransferAsync(id));
    // The answers of the receiving side and of a guest's removal are the double's scripted ones: this
    // technician holds the request and has no offer to answer.
    s.server.AnswerNext(SupportApi::TransferDeclinePath(id), 204, {}, {});
    // An empty 204 is a success for operations that return nothing, unlike the empty 200 for a
    // profile, which is refused as unreadable.
    Kestova::Testing::Await(s.api->DeclineTransferAsync(id));
    Kestova::Testing::Await(s.api->InviteAsync(id, colleague, nullptr));
    s.server.AnswerNext(SupportApi::InvitationDeclinePath(id), 204, {}, {});
    Kestova::Testing::Await(s.api->DeclineInvitationAsync(id));
    s.server.AnswerNext(SupportApi::GuestPath(id), 204, {}, {});
    Kestova::Testing::Await(s.api->RemoveGuestAsync(id));
    Kestova::Testing::Await(
        s.api->ReportFileTransferAsync(id, FileTransferReport(u"to_client"_qs, u"a.txt"_qs, 3)));
    EXPECT_EQ(LastBody().value(u"fileName").toString(), u"a.txt"_qs);
    Kestova::Testing::Await(
        s.api->ReportFileOperationAsync(id, FileOperationReport(u"rename"_qs, u"a"_qs, u"b"_qs)));
    // The answer embeds the double's own record of the request. This test created just one, so
    // last() is that request and the id check below holds.
    s.server.AnswerNext(SupportApi::TransferAcceptPath(id), 200, "application/json",
                        QJsonDocument(QJsonObject{{u"request"_qs, s.server.State().SupportRequests.last()},
                                                  {u"history"_qs, QJsonValue()},
                                                  {u"fromName"_qs, u"Hugo"_qs}})
                            .toJson(QJsonDocument::Compact));
    const auto accepted = Kestova::Testing::Await(
        s.api->SendAsync<SupportTransferAcceptResponse>("POST", SupportApi::TransferAcceptPath(id)));
    EXPECT_EQ(accepted.Request()->Id(), id);
    Kestova::Testing::Await(s.api->CancelSupportRequestAsync(id));
    try {
        Kestova::Testing::Await(s.api->CancelSupportRequestAsync(id));
        // The first cancellation succeeded, so the second has to be refused with not_found. FAIL()
        // returns from the test if nothing is thrown.
        FAIL();
    } catch (const AppApiException& e) {
        EXPECT_EQ(e.ErrorCode(), u"not_found"_qs);
    }
}

TEST_F(ApiClientTest, RecordingChunksResumeFromTheServersSize)
{
    const SupportRequestDto request = Kestova::Testing::Await(s.api->CreateSupportRequestAsync());
    const auto started = Kestova::Testing::Await(s.api->SendAsync<RecordingStartResponse>(
        "POST", RecordingApi::RecordingsPath(request.Id()), {},
        ApiClient::JsonBody(RecordingStartRequest(QUuid::createUuid(), 0, 1920, 1080))));
    const QUuid recording = started.RecordingId();
    // The pair tells whether the chunk was accepted and how many bytes the server now holds: 4096
    // bytes at offset 0 give (true, 4096).
    EXPECT_EQ(Kestova::Testing::Await(
                  s.api->AppendRecordingAsync(request.Id(), recording, 0, QByteArray(4096, 'x'))),
              std::pair(true, qint64(4096)));
    EXPECT_EQ(Last().Header("Content-Type"), "application/octet-stream");
    // Offset 10 does not match the 4096 bytes already stored. The mismatch is not thrown but
    // returned as (false, 4096), which gives the caller the offset to resume from.
    EXPECT_EQ(
        Kestova::Testing::Await(s.api->AppendRecordingAsync(request.Id(), recording, 10, QByteArray(8, 'y'))),
        std::pair(false, qint64(4096)));
    // section() with 0, 0 keeps what stands before the first '?', so the queued answer is
    // registered under the path without its query.
    const QString content = RecordingApi::ContentPath(request.Id(), recording, 4096).section(u'?', 0, 0);
    s.server.AnswerNext(content, 200, "application/json", "null");
    // The null answer names no size, so the client works it out from what it sent: 4096 + 4 =
    // 4100.
    EXPECT_EQ(Kestova::Testing::Await(
                  s.api->AppendRecordingAsync(request.Id(), recording, 4096, QByteArray(4, 'z'))),
              std::pair(true, qint64(4100)));
    // None of these details is a plain non-negative whole number: one is negative, one contains a
    // space, one has a fraction. With no usable size to resume from, the mismatch is thrown
    // instead of returned as a pair.
    for (const QString& detail : {u"-1"_qs, u"4 096"_qs, u"4.5"_qs}) {
        s.server.Script({{}, content, DoubleResponse::Problem(409, u"recording_offset_mismatch"_qs, detail)});
        EXPECT_THROW(Kestova::Testing::Await(
                         s.api->AppendRecordingAsync(request.Id(), recording, 4096, QByteArray(1, 'z'))),
                     AppApiException)
            << detail.toStdString();
    }
    Kestova::Testing::Await(
        s.api->CompleteRecordingAsync(request.Id(), recording, std::chrono::microseconds(12'345'678)));
    // 12,345,678 µs is 12,345.678 ms. The fraction is cut off; rounding would give 12346.
    EXPECT_EQ(LastBody().value(u"durationMilliseconds").toInteger(), 12345);
    EXPECT_TRUE(s.server.State().CompletedRecordings.contains(recording));
}

TEST_F(ApiClientTest, DeviceTabTeamAndAccessOperations)
{
    const auto devices = Kestova::Testing::Await(s.api->ListDevicesAsync());
    // ASSERT rather than EXPECT, because the next step indexes the list and must not run on an
    // empty one.
    ASSERT_EQ(devices->size(), 2u);
    const QUuid device = (*devices)[0]->Id();
    Kestova::Testing::Await(s.api->RenameDeviceAsync(device, u"Réception"_qs));
    Kestova::Testing::Await(s.api->RequestDeviceUpdateAsync(device));
    const auto wake =
        Kestova::Testing::Await(s.api->SendAsync<DeviceWakeResponse>("POST", DevicesApi::WakePath(device)));
    EXPECT_EQ(wake.Outcome(), u"sent"_qs);
    const auto session = Kestova::Testing::Await(
        s.api->SendAsync<SupportRequestDto>("POST", DevicesApi::DevicePath(device) + u"/connect"_qs));
    EXPECT_EQ(session.DeviceId(), device);

    const DeviceTabDto tab = Kestova::Testing::Await(s.api->CreateDeviceTabAsync(u"Clients"_qs));
    Kestova::Testing::Await(s.api->FileDeviceAsync(tab.Id(), device, true));
    // Filing and unfiling share one call: true sends a PUT without a body, false a DELETE to the
    // same tab and device path.
    EXPECT_EQ(Last().Method, "PUT");
    EXPECT_TRUE(Last().Body.isEmpty());
    EXPECT_EQ((*Kestova::Testing::Await(s.api->ListDeviceTabsAsync()))[0]->DeviceIds()->size(), 1u);
    Kestova::Testing::Await(s.api->FileDeviceAsync(tab.Id(), device, false));
    EXPECT_EQ(Last().Method, "DELETE");
    EXPECT_EQ(Last().Path, DeviceTabsApi::TabDevicePath(tab.Id(), device));
    Kestova::Testing::Await(s.api->UpdateDeviceTabAsync(tab.Id(), {}, 3));
    // An empty name is sent as null next to the new position, so one call can move a tab without
    // giving it a name.
    EXPECT_TRUE(LastBody().value(u"name").isNull());
    EXPECT_EQ(LastBody().value(u"position").toInt(), 3);
    Kestova::Testing::Await(s.api->DeleteDeviceTabAsync(tab.Id()));
    Kestova::Testing::Await(s.api->RevokeDeviceAsync(device));

    const TeamDto team = Kestova::Testing::Await(s.api->GetTeamAsync());
    EXPECT_EQ(team.Members()->size(), s.server.State().Technicians.size());
    Kestova::Testing::Await(s.api->SetLanguageAsync(u"de"_qs));
    EXPECT_EQ(s.Tech(0).PreferredLanguage, u"de"_qs);

    const IceServersDto check = Kestova::Testing::Await(s.api->GetNetworkCheckAsync());
    // Stops the test here if the relays are absent, since the next line dereferences them.
    ASSERT_TRUE(check.Relays());
    EXPECT_EQ((*check.Relays())[0]->Host(), u"relais-paris"_qs);

    // Access by groups with no group yet: the five seeded technicians would lose the two seeded devices.
    EXPECT_EQ(Kestova::Testing::Await(s.api->SetDeviceAccessModeAsync(true, true)).AccessesLost(), 10);
    EXPECT_FALSE(Kestova::Testing::Await(s.api->GetDeviceAccessAsync()).Restricted())
        << "a preview changes nothing";
    const DeviceAccessGroupDto group =
        Kestova::Testing::Await(s.api->CreateDeviceGroupAsync(u"Compta"_qs, false));
    Kestova::Testing::Await(s.api->SetDeviceIntakeGroupAsync(group.Id()));
    Kestova::Testing::Await(s.api->SetDeviceIntakeGroupAsync(std::nullopt));
    // Compared byte for byte: clearing the intake group has to send the key with null, not an
    // empty object.
    EXPECT_EQ(Last().Body, R"({"groupId":null})");
    const auto impact = Kestova::Testing::Await(s.api->SendAsync<DeviceAccessImpactDto>(
        "DELETE", DeviceAccessApi::GroupPath(group.Id()) + u"?preview=true"_qs));
    EXPECT_EQ(impact.SessionsEnded(), 0);
    // The DELETE above carried preview=true, so it only reported its impact and the group is still
    // listed.
    EXPECT_EQ(Kestova::Testing::Await(s.api->GetDeviceAccessAsync()).Groups()->size(), 1u);
}

TEST_F(ApiClientTest, NoSecretReachesALogLine)
{
    // Qt takes a plain function pointer as message handler, so the lambda cannot capture anything;
    // a static list is what it can still reach. Being static, it outlives the test and is cleared
    // first in case the test is repeated in one process.
    static QStringList lines;
    lines.clear();
    const auto previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { lines.append(message); });
    // The steps up to the login cover a token refresh, a failed answer and a sign-in with password
    // and code, all while the handler collects the lines.
    s.server.ExpireAccessTokens();
    Me();
    s.server.MisbehaveNext(MePath, Fault::Partial);
    EXPECT_THROW(Me(), ServerUnavailableException);
    const AuthResult withCode = Kestova::Testing::Await(s.auth->LoginAsync(LoginRequest(
        s.Tech(1).Email, s.Tech(1).Password, s.Tech(1).AuthenticatorCode, {}, s.client.DeviceName(), false)));
    // Restored before the checks, so that messages logged from here on go to the usual handler
    // again.
    qInstallMessageHandler(previous);
    const QString all = lines.join(u'\n');
    EXPECT_FALSE(all.contains(s.Tech(1).Password));
    EXPECT_FALSE(all.contains(s.Tech(1).AuthenticatorCode));
    EXPECT_FALSE(all.contains(u"at_"_qs));
    EXPECT_FALSE(all.contains(u"rt_"_qs));
    // The text form of the sign-in result is checked against the real token values, since it could
    // end up in a log as well.
    const QString text = withCode.ToString();
    EXPECT_FALSE(text.contains(withCode.Tokens()->AccessToken()));
    EXPECT_FALSE(text.contains(withCode.Tokens()->RefreshToken()));
}

} // namespace
