// The actions on a request against the server double: creating a code, the two-click end, notes, the
// computer actions and their outcomes, the silence after disposal; the screen view requests and the device
// sessions at exit.
#include "SupportPanelFixture.h"

using namespace Kestova::Testing::Workspace;
using Kestova::Testing::Await;
using Kestova::Testing::WaitUntil;
using Tarnivex::ServerDouble::DoubleResponse;
using Tarnivex::ServerDouble::Fault;
using Tarnivex::Workspace::RestartAnswer;
using Tarnivex::Workspace::ScreenViewRequest;
using Tarnivex::Workspace::SupportRequestItemViewModel;

using namespace std::chrono_literals;

namespace {

// Runs the panel's actions against the server double and checks the requests received, the rows
// and messages, and the screen events raised. Listed stores a record and pushes it through the hub
// to get a row, while CreateCodeAsync makes a code that counts as the technician's own. Failures
// are scripted just before the action they are meant for, because they apply to the next matching
// request. The limits of 4 and 5 seconds run on the fixture's clock, which the tests move with
// time.Advance.
class SupportPanelActionsTest : public SupportPanelTest {
protected:
    // A request listed through the hub, as given.
    SupportRequestItemViewModel* Listed(const QJsonObject& record)
    {
        Store(record);
        Push(record);
        const QUuid id = QUuid::fromString(record.value(u"id").toString());
        // Waits only for the row to exist. For an id already listed this passes at once, perhaps
        // before the pushed change is applied, so tests that change a row wait on the changed
        // value themselves.
        EXPECT_TRUE(WaitUntil([&] { return Item(id) != nullptr; }));
        return Item(id);
    }

    // Matches the exact path, so a DELETE on a request's "/guest" path is not counted under the
    // request itself.
    int Deletes(const QString& path) const { return services.server.CountRequests("DELETE", path); }
    // Counts over all paths, which reveals a DELETE sent somewhere a test did not think to look.
    int AllDeletes() const
    {
        int count = 0;
        for (const auto& r : services.server.Requests())
            count += r.Method == "DELETE" ? 1 : 0;
        return count;
    }
};

const QString ServerUnavailable = u"The server is temporarily unavailable. Try again in a moment."_qs;

} // namespace

TEST_F(SupportPanelActionsTest, CreatingACodeListsItAndTheCommandComesBackWhateverTheOutcome)
{
    StartLive();
    auto* command = panel->CreateCodeCommand();
    ASSERT_TRUE(command->CanExecute());
    // execute returns before the server has answered, which is why IsCreating can be seen as true
    // on the next line.
    command->execute();
    EXPECT_TRUE(panel->IsCreating());
    EXPECT_FALSE(command->CanExecute());
    ASSERT_TRUE(WaitUntil([&] { return panel->RequestCount() == 1; }));
    EXPECT_FALSE(panel->IsCreating());
    EXPECT_TRUE(command->CanExecute());
    EXPECT_TRUE(panel->Requests().front()->IsPending());
    EXPECT_GT(panel->Requests().front()->Stamp, 0) << "the panel's own answer counts as pushed";

    services.server.FailNext(RequestsPath(), 409, u"too_many_active_requests"_qs);
    command->execute();
    // IsCreating turns true within execute, as the first half shows, so this wait really covers
    // the second attempt and cannot pass before it starts.
    ASSERT_TRUE(WaitUntil([&] { return !panel->IsCreating(); }));
    EXPECT_EQ(panel->ErrorMessage(),
              u"You already have 5 codes in progress: cancel one or wait for it to expire."_qs);
    EXPECT_TRUE(command->CanExecute());
    EXPECT_EQ(panel->RequestCount(), 1);
}

TEST_F(SupportPanelActionsTest, AnUnusedCodeEndsAtOnceAJoinedRequestAfterTwoClicks)
{
    StartLive();
    auto* code = Listed(WaitingRequest(QUuid::createUuid(), Now()));
    const QUuid codeId = code->Id();
    // Nobody has joined with this code, so a single call deletes it without asking for
    // confirmation.
    Await(panel->CancelAsync(code));
    EXPECT_EQ(Item(codeId), nullptr);
    EXPECT_EQ(Deletes(RequestPath(codeId)), 1);

    auto* joined = Listed(Connected(WaitingRequest(QUuid::createUuid(), Now())));
    const QUuid id = joined->Id();
    Await(panel->CancelAsync(joined));
    EXPECT_EQ(Deletes(RequestPath(id)), 0) << "the first click only arms";
    EXPECT_EQ(joined->CloseLabel(), u"Confirm: end the support session"_qs);
    // The limit is exclusive: at exactly 5 s the first click no longer counts, so the next one
    // arms again.
    time.Advance(5s);
    Await(panel->CancelAsync(joined));
    EXPECT_EQ(Deletes(RequestPath(id)), 0) << "a click after the 5 s arms again";
    // 4 s after the second click the confirmation still stands, so the third click ends the
    // session. Three clicks give one DELETE in all.
    time.Advance(4s);
    panel->cancel(joined);
    ASSERT_TRUE(WaitUntil([&] { return Item(id) == nullptr; }));
    EXPECT_EQ(Deletes(RequestPath(id)), 1);
}

TEST_F(SupportPanelActionsTest, EndingKnowsTheGuestNotFoundAndOtherFailures)
{
    StartLive();
    QJsonObject asGuest = Connected(WaitingRequest(QUuid::createUuid(), Now()));
    // invitedBy is what makes this console a guest in the request, and it changes which path the
    // end is sent to.
    asGuest.insert(u"invitedBy"_qs, u"Claire"_qs);
    auto* guest = Listed(asGuest);
    // The id is copied first, because the row leaves the panel during EndAsync and the checks
    // still need the path.
    const QUuid guestId = guest->Id();
    // EndAsync ends at once; the two-click confirmation belongs to CancelAsync.
    Await(panel->EndAsync(guest));
    EXPECT_EQ(Deletes(RequestPath(guestId) + u"/guest"_qs), 1) << "a guest leaves the colleague's session";
    EXPECT_EQ(Deletes(RequestPath(guestId)), 0);
    EXPECT_EQ(Item(guestId), nullptr);

    auto* gone = Listed(Connected(WaitingRequest(QUuid::createUuid(), Now())));
    const QUuid goneId = gone->Id();
    // A 404 means that the server no longer has the request, so the outcome is the one wanted: the
    // row goes and no error is shown.
    services.server.FailNext(RequestPath(goneId), 404, u"not_found"_qs);
    Await(panel->EndAsync(gone));
    EXPECT_EQ(Item(goneId), nullptr) << "unknown to the server: removed as if ended";
    EXPECT_FALSE(panel->HasError());

    auto* failing = Listed(Connected(WaitingRequest(QUuid::createUuid(), Now())));
    // Any row removed here would hide a session that is still running, so after this refusal the
    // row must stay and be usable again.
    services.server.FailNext(RequestPath(failing->Id()), 409, u"guest_present"_qs);
    Await(panel->EndAsync(failing));
    EXPECT_EQ(panel->ErrorMessage(),
              u"A colleague is already in this support session: one at a time, and it cannot "
              u"be passed on while they are there."_qs);
    EXPECT_EQ(Item(failing->Id()), failing) << "the row stays";
    EXPECT_FALSE(failing->IsBusy());
}

TEST_F(SupportPanelActionsTest, NotesAreSentAsTypedAndAFailedSaveKeepsThem)
{
    StartLive();
    auto* item = Listed(Connected(WaitingRequest(QUuid::createUuid(), Now())));
    // The blanks around the word must reach the server, as notes are not trimmed.
    item->editNotesDraft(u" imprimante "_qs);
    Await(panel->SaveNotesAsync(item));
    EXPECT_EQ(services.server.State().Notes.value(item->Id()), u" imprimante "_qs);
    EXPECT_EQ(item->NotesStatus(), u"Notes saved."_qs);
    EXPECT_FALSE(item->IsSavingNotes());

    // An error is planted first, so the last check shows that a failed save neither replaces nor
    // clears the panel's message.
    panel->SetErrorMessage(u"earlier"_qs);
    item->editNotesDraft(u"scanner"_qs);
    services.server.FailNext(RequestPath(item->Id()) + u"/notes"_qs, 503, u"unavailable"_qs);
    Await(panel->SaveNotesAsync(item));
    EXPECT_EQ(item->NotesStatus(), u"Notes not saved: "_qs + ServerUnavailable);
    // The draft survives the failure, so the technician can save again without retyping.
    EXPECT_EQ(item->NotesDraft(), u"scanner"_qs);
    EXPECT_FALSE(item->IsSavingNotes());
    EXPECT_EQ(panel->ErrorMessage(), u"earlier"_qs) << "the panel's banner is not the notes'";
}

TEST_F(SupportPanelActionsTest, ComputerActionsAnswerWithTheirOutcome)
{
    StartLive();
    auto* item = Listed(Connected(WaitingRequest(QUuid::createUuid(), Now()), u"granted"_qs));
    const QString path = RequestPath(item->Id());
    // A scripted response body and the answer expected for it. The flag in RestartAnswer is true
    // when a restart has started or may still happen, and false when it was refused.
    struct Case {
        QByteArray body;
        RestartAnswer answer;
    };
    // The last case has "Started" with a capital: outcomes are compared exactly, so it counts as a
    // refusal and shows the reason given. Without a reason, the text says "unknown reason".
    const Case restarts[] = {
        {R"({"outcome":"started"})",
         {true, u"Restart started: the screen will come back by itself after the restart."_qs}},
        {R"({"outcome":"unconfirmed"})",
         {true,
          u"The computer did not confirm the restart: if it restarts, the screen will come back by itself."_qs}},
        {R"({"outcome":"refused"})",
         {false, u"Restart refused by the customer's computer: unknown reason."_qs}},
        {R"({"outcome":"Started","reason":"Utilisateur absent"})",
         {false, u"Restart refused by the customer's computer: Utilisateur absent."_qs}},
    };
    for (const auto& c : restarts) {
        services.server.AnswerNext(path + u"/restart"_qs, 200, "application/json", c.body);
        EXPECT_EQ(Await(panel->RestartComputerAsync(item)), c.answer) << c.body.toStdString();
    }
    // An HTTP failure comes back in the same form as a refusal, with the cause as its text, so the
    // caller needs no second way to handle errors.
    services.server.FailNext(path + u"/restart"_qs, 409, u"agent_unavailable"_qs);
    EXPECT_EQ(Await(panel->RestartComputerAsync(item)),
              (RestartAnswer{
                  false, u"The customer's support program is not connected: wait for it to reconnect."_qs}));

    EXPECT_EQ(Await(panel->LockSessionAsync(item)),
              u"Customer's session locked: they unlock it with their password."_qs);
    // The response is a 200, yet locked is false: the status alone does not mean that the session
    // was locked.
    services.server.AnswerNext(path + u"/lock"_qs, 200, "application/json", R"({"locked":false})");
    EXPECT_EQ(Await(panel->LockSessionAsync(item)),
              u"Lock refused by the customer's computer: unknown reason."_qs);
    EXPECT_EQ(Await(panel->SecureAttentionAsync(item)), u"Ctrl+Alt+Del sent to the customer's computer."_qs);

    // A finished call fills either Info or Error. Both stay empty only when the panel is disposed,
    // as the next test shows.
    const auto info = Await(panel->ComputerInfoAsync(item));
    ASSERT_TRUE(info.Info.has_value());
    EXPECT_EQ(info.Info->ComputerName(), u"POSTE-42"_qs);
    EXPECT_EQ(info.Error, std::nullopt);
    services.server.FailNext(path + u"/computer-info"_qs, 409, u"computer_info_unavailable"_qs);
    const auto old = Await(panel->ComputerInfoAsync(item));
    EXPECT_EQ(old.Info, std::nullopt);
    EXPECT_EQ(old.Error,
              u"The customer's support program did not provide the computer information (version too "
              u"old, or no answer)."_qs);
    EXPECT_FALSE(item->IsBusy()) << "the computer actions leave the row's flag alone";
    // Failures were returned to the caller above, and none of them may also appear in the panel's
    // error line.
    EXPECT_FALSE(panel->HasError());
}

TEST_F(SupportPanelActionsTest, DisposingThePanelSilencesTheActionsItCuts)
{
    StartLive();
    auto* item = Listed(Connected(WaitingRequest(QUuid::createUuid(), Now()), u"granted"_qs));
    // The stall is set before the actions start, so they are still waiting for the server when the
    // panel is disposed.
    services.server.MisbehaveNext({}, Fault::Stall, {}, 10);
    // The tasks are kept without being awaited, so all five are in progress together.
    auto restart = panel->RestartComputerAsync(item);
    auto lock = panel->LockSessionAsync(item);
    auto info = panel->ComputerInfoAsync(item);
    auto control = panel->RequestControlAsync(item);
    auto create = panel->CreateCodeAsync();
    // The flag comes from RequestControlAsync, since the computer actions do not touch it.
    EXPECT_TRUE(item->IsBusy());
    panel->Dispose();
    // An empty text tells the caller that there is nothing to show, unlike a refusal, which
    // carries a sentence.
    EXPECT_EQ(Await(std::move(restart)), (RestartAnswer{false, u""_qs}));
    EXPECT_EQ(Await(std::move(lock)), u""_qs);
    const auto abandoned = Await(std::move(info));
    EXPECT_EQ(abandoned.Info, std::nullopt);
    EXPECT_EQ(abandoned.Error, std::nullopt);
    Await(std::move(control));
    Await(std::move(create));
    // The flags must fall even though the actions were cut short, or the row and the create
    // command would stay blocked.
    EXPECT_FALSE(item->IsBusy());
    EXPECT_FALSE(panel->IsCreating());
    EXPECT_FALSE(panel->HasError());
    // Drops what is left of the stall, so that it does not catch later requests.
    services.server.ClearScript();
}

TEST_F(SupportPanelActionsTest, GrantedControlRequestsTheScreenWithTheFunctionsTheTechnicianMayUse)
{
    StartLive();
    std::vector<ScreenViewRequest> screens;
    std::vector<QUuid> closed, reconnect;
    auto s1 = panel->ScreenViewRequested.Subscribe([&](const ScreenViewRequest& r) { screens.push_back(r); });
    auto s2 = panel->ScreenViewClosed.Subscribe([&](const QUuid& id) { closed.push_back(id); });
    auto s3 =
        panel->ScreenViewReconnectRequested.Subscribe([&](const QUuid& id) { reconnect.push_back(id); });

    // A colleague's code that the server shows this console too: its control granted opens nothing here.
    const QUuid colleagues = QUuid::createUuid();
    // Listed as "requested" first, so that the push below is a real change to "granted", the step
    // that could open a view.
    Listed(Connected(WaitingRequest(colleagues, Now()), u"requested"_qs));
    Push(Connected(WaitingRequest(colleagues, Now()), u"granted"_qs));
    // The row exists already, so the wait is on Control; otherwise the check for no screen could
    // pass before the push arrived.
    ASSERT_TRUE(WaitUntil([&] { return Item(colleagues)->Control() == u"granted"_qs; }));
    EXPECT_TRUE(screens.empty()) << "only the technician's own requests open a view by themselves";

    // The technician's own code.
    Await(panel->CreateCodeAsync());
    ASSERT_EQ(panel->RequestCount(), 2);
    // The new code comes first in the list, ahead of the colleague's request.
    const QUuid id = panel->Requests().front()->Id();
    QJsonObject record = Connected(WaitingRequest(id, Now()), u"requested"_qs);
    // The row is there since CreateCodeAsync; this gives it a connected computer, with control
    // asked for but not yet granted, so no view opens.
    Listed(record);
    EXPECT_TRUE(screens.empty());
    record = Connected(WaitingRequest(id, Now()), u"granted"_qs);
    Push(record);
    ASSERT_TRUE(WaitUntil([&] { return !screens.empty(); }));
    // A reference into a vector that the subscription keeps filling. It may dangle after the next
    // push_back, so its last use comes before ViewScreen below.
    const ScreenViewRequest& screen = screens.front();
    EXPECT_EQ(screen.RequestId, id);
    EXPECT_EQ(screen.Title, u"Screen of POSTE-42 — code "_qs + Item(id)->CodeLabel());
    // Four pairs of two characters with three separators between them: 4 × 2 + 3 = 11.
    EXPECT_EQ(Item(id)->CodeLabel().size(), 11) << "the code in pairs";
    EXPECT_FALSE(screen.EndWhenClosed) << "a code request stays when its view closes";
    // Each function tests as false when it is not offered to the view, which is how the guest and
    // Linux cases below are checked.
    EXPECT_TRUE(screen.Restart && screen.Lock && screen.SecureAttention && screen.ComputerInfo);
    EXPECT_TRUE(screen.Transfer.has_value());
    EXPECT_TRUE(screen.ClientSoundAtStart);
    EXPECT_EQ(screen.Lock.Operation(), std::string_view("LockSessionAsync"));
    // The function carries its request with it, so the view can call it without knowing the panel
    // or the row.
    EXPECT_EQ(Await(screen.Lock()), u"Customer's session locked: they unlock it with their password."_qs);
    EXPECT_TRUE(screen.ToString().startsWith(u"ScreenViewRequest { RequestId = "_qs + IdText(id)));

    panel->ViewScreen(Item(id));
    ASSERT_EQ(screens.size(), 2u);
    // Two separately built requests compare equal, so equality must go by operation and request,
    // not by the identity of the function objects.
    EXPECT_EQ(screens[1], screens[0]) << "the same operations on the same request";

    // Control withdrawn, then the computer away and back.
    Push(Connected(WaitingRequest(id, Now()), u"stopped"_qs));
    ASSERT_TRUE(WaitUntil([&] { return !closed.empty(); }));
    EXPECT_EQ(closed, std::vector<QUuid>{id});
    Push(Connected(WaitingRequest(id, Now()), u"stopped"_qs, false));
    Push(Connected(WaitingRequest(id, Now()), u"stopped"_qs, true));
    ASSERT_TRUE(WaitUntil([&] { return !reconnect.empty(); }));
    // Still one: the computer going away after control was withdrawn does not close the view a
    // second time.
    EXPECT_EQ(closed.size(), 1u);

    // A guest gets no computer action, a Linux computer no Ctrl+Alt+Del.
    QJsonObject guest = Connected(WaitingRequest(QUuid::createUuid(), Now()), u"granted"_qs);
    guest.insert(u"invitedBy"_qs, u"Claire"_qs);
    panel->OpenScreen(Listed(guest));
    // Read before the next OpenScreen, which may move the elements of screens.
    const ScreenViewRequest& asGuest = screens.back();
    EXPECT_FALSE(asGuest.EndWhenClosed || asGuest.Restart || asGuest.Lock || asGuest.SecureAttention ||
                 asGuest.ComputerInfo || asGuest.Transfer);
    QJsonObject linux = Connected(WaitingRequest(QUuid::createUuid(), Now()), u"granted"_qs);
    QJsonObject agent = Agent(true, u"linux"_qs);
    // Replaces the agent that Connected put into the record; the rest of the record stays the
    // same.
    linux.insert(u"agent"_qs, agent);
    panel->OpenScreen(Listed(linux));
    EXPECT_FALSE(screens.back().SecureAttention);
    EXPECT_TRUE(screens.back().Restart && screens.back().Lock && screens.back().ComputerInfo);
    EXPECT_TRUE(screens.back().IsLinuxAgent);
}

TEST_F(SupportPanelActionsTest, WithoutScreenDecodingOnlyTheErrorLineShows)
{
    // Build has to come before StartLive, so that the panel which starts is the one with the
    // changed services.
    Build([](Tarnivex::Workspace::SupportPanelServices& s) {
        s.ScreenDecodingAvailable = [] { return false; };
    });
    StartLive();
    int screens = 0;
    auto s1 = panel->ScreenViewRequested.Subscribe([&](const ScreenViewRequest&) { ++screens; });
    auto* item = Listed(Connected(WaitingRequest(QUuid::createUuid(), Now()), u"granted"_qs));
    // Control is granted and the click is explicit, so missing decoding is the only thing left
    // that keeps the view from opening.
    panel->viewScreen(item);
    EXPECT_EQ(screens, 0);
    EXPECT_EQ(panel->ErrorMessage(), u"Displaying the customer's screen is not available on this system."_qs);
}

TEST_F(SupportPanelActionsTest, ADeviceSessionOpensItsScreenOnceItsComputerCanBeViewed)
{
    StartLive();
    int started = 0;
    std::vector<ScreenViewRequest> screens;
    auto s1 = panel->DeviceSessionStarted.Subscribe([&] { ++started; });
    auto s2 = panel->ScreenViewRequested.Subscribe([&](const ScreenViewRequest& r) { screens.push_back(r); });
    const QUuid id = QUuid::createUuid();
    QJsonObject session = DeviceSession(id, Now());
    Store(session);
    Push(session);
    ASSERT_TRUE(WaitUntil([&] { return Item(id) != nullptr; }));
    // Stands for the server's answer to opening a device. Its id is already listed through the
    // hub, so the panel has to use that row.
    Await(panel->OpenDeviceSessionAsync(Tarnivex::Contracts::SupportRequestDto(
        id, QString(u""_qs), u"agent_connected"_qs, Item(id)->CreatedAt(), Item(id)->CreatedAt(), 0,
        std::nullopt, QString(), std::nullopt, {}, {}, {}, QUuid::createUuid())));
    EXPECT_EQ(started, 1);
    // Starting the session and showing its screen are separate steps; the second waits until the
    // computer is there and control is granted.
    EXPECT_TRUE(screens.empty()) << "the computer is not online yet";
    EXPECT_TRUE(panel->HasDeviceSessions());

    // One push brings both conditions, the computer online and control granted, and the view then
    // opens without a click.
    session.insert(u"agent"_qs, Agent(true));
    session.insert(u"control"_qs, u"granted"_qs);
    Push(session);
    ASSERT_TRUE(WaitUntil([&] { return !screens.empty(); }));
    EXPECT_EQ(screens.front().Title, u"Screen of POSTE-42 — permanent access"_qs);
    // The opposite of a code request, where this is false: closing the view of a device session is
    // meant to end the session.
    EXPECT_TRUE(screens.front().EndWhenClosed);
    EXPECT_FALSE(Item(id)->IsConnecting());
}

TEST_F(SupportPanelActionsTest, AtExitOnlyTheTechniciansOwnDeviceSessionsEnd)
{
    StartLive();
    Await(panel->EndDeviceSessionsAsync());
    EXPECT_EQ(AllDeletes(), 0) << "nothing to end";

    const QUuid own = QUuid::createUuid(), hosts = QUuid::createUuid();
    // Three kinds of row are listed: an own device session, one joined as a guest, and a connected
    // code request. Only the first may be ended at exit.
    Listed(DeviceSession(own, Now()));
    QJsonObject asGuest = DeviceSession(hosts, Now());
    asGuest.insert(u"invitedBy"_qs, u"Claire"_qs);
    Listed(asGuest);
    Listed(Connected(WaitingRequest(QUuid::createUuid(), Now())));

    // A server that does not answer: the limit ends the wait.
    DoubleResponse never = DoubleResponse::Problem(503, u"unavailable"_qs);
    // With the stall, the 503 is not delivered, so the DELETE stays open until the limit ends the
    // wait.
    never.Misbehaviour = Fault::Stall;
    services.server.Script({"DELETE", RequestPath(own), never});
    auto ending = panel->EndDeviceSessionsAsync(4s);
    // The clock moves only after the DELETE has arrived, so the limit cuts short a request in
    // progress and not one that was never sent.
    ASSERT_TRUE(WaitUntil([&] { return Deletes(RequestPath(own)) == 1; }));
    // The limit is measured on the test clock, which has not moved yet, so the wait cannot be
    // over.
    EXPECT_FALSE(ending.isReady());
    time.Advance(4s);
    Await(std::move(ending));

    // The row outlived the unanswered attempt, so a second call tries it again; this time nothing
    // is scripted and the DELETE is answered.
    Await(panel->EndDeviceSessionsAsync());
    EXPECT_EQ(Deletes(RequestPath(own)), 2);
    EXPECT_EQ(Deletes(RequestPath(hosts)), 0) << "a guest quitting never ends the host's session";
    // Equal to the own session's two, so neither the code request nor the guest's "/guest" path
    // got a DELETE.
    EXPECT_EQ(AllDeletes(), 2);
    EXPECT_NE(Item(hosts), nullptr);
}

TEST_F(SupportPanelActionsTest, TwoConsolesSeeEachOthersChangesThroughTheHub)
{
    StartLive();
    Tarnivex::Workspace::SupportPanelServices s;
    s.Api = services.api;
    s.ServerAddress = QUrl(services.server.Origin());
    // The second panel gets a hub connection of its own, so a change can reach one console only
    // through the server. The lambda captures the fixture, which outlives the local panel.
    s.CreateHub = [this] {
        return std::make_unique<Tarnivex::Server::TechnicianHubClient>(
            Tarnivex::Server::ServerEndpoint::Parse(services.server.Origin()), services.client,
            services.tokens);
    };
    // Both consoles are signed in as the same technician, so each may act on the other's codes.
    s.TechnicianId = services.Tech(0).Id;
    s.Time = &time;
    Tarnivex::Workspace::SupportPanelViewModel other(std::move(s));
    other.Start();
    // Waits until the first load has settled; otherwise the new code could arrive with that load
    // and prove nothing about the hub.
    ASSERT_TRUE(WaitUntil([&] { return other.IsLive() && other.IsLoaded() && !other.IsResynchronizing(); }));

    Await(panel->CreateCodeAsync());
    ASSERT_EQ(panel->RequestCount(), 1);
    const QUuid id = panel->Requests().front()->Id();
    ASSERT_TRUE(WaitUntil([&] { return other.Find(id) != nullptr; }))
        << "the other console hears of the code";

    // The request is made on the second console and watched on the first, the reverse of the
    // creation above.
    Await(other.RequestControlAsync(other.Find(id)));
    ASSERT_TRUE(WaitUntil([&] { return Item(id)->Control() == u"requested"_qs; }));
    Await(other.EndAsync(other.Find(id)));
    ASSERT_TRUE(WaitUntil([&] { return Item(id) == nullptr; })) << "ended on the other console";
    // other is local to the test, so it is disposed here while the server double and the clock it
    // uses still exist.
    other.Dispose();
}
