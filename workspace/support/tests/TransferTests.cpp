// Hand-over and invitations between two consoles, each with its own sign-in, REST client and hub client,
// against one server double; and the receiving side's offers with their countdown.
#include "SupportPanelFixture.h"

#include "SupportRequestItemWriter.h"
#include "SupportRequestRoutes.h"

#include "contracts/AppJsonContext.h"

#include "workspace/devices/ObjectListModel.h"
#include "workspace/support/IncomingTransferViewModel.h"
#include "workspace/support/PlainSupportChat.h"
#include "workspace/support/TransferColleagueViewModel.h"

using namespace Kestova::Testing::Workspace;
using Kestova::Testing::Await;
using Kestova::Testing::WaitUntil;
using Tarnivex::ServerDouble::Fault;
using Tarnivex::Workspace::IncomingTransferViewModel;
using Tarnivex::Workspace::SupportPanelViewModel;
using Tarnivex::Workspace::SupportRequestItemViewModel;
using Tarnivex::Workspace::SupportRequestItemWriter;
using Tarnivex::Workspace::TransferColleagueViewModel;
using Tarnivex::Workspace::TransferNotice;

using namespace std::chrono_literals;

namespace {

// A second technician's console on the same double: its own tokens, REST client and hub client.
struct SecondConsole {
    // Built from the inside out: a plain client for signing in, the token manager on top of it,
    // then a second client that adds the bearer token. Sign-in needs the plain client because the
    // bearer handler itself depends on the token manager. Endpoint and transport are shared with
    // the first console, the tokens are not.
    SecondConsole(Kestova::Testing::DoubleServices& services, const Tarnivex::ServerDouble::Technician& who)
    {
        using namespace Tarnivex::Server;
        HttpClient::Settings settings;
        // These clients run on the system clock, so this is real time and advancing the test's
        // clock does not trigger it.
        settings.Timeout = 5s;
        auto& endpoint = *services.endpoint;
        auto plain = ServerHttp::CreateHttpClient(services.primary, endpoint, services.client,
                                                  Tarnivex::Core::TimeSource::System(), settings);
        auto auth = std::make_shared<AuthClient>(plain, Tarnivex::Core::TimeSource::System());
        tokens = std::make_shared<TokenManager>(auth, std::make_shared<MemoryOnlyTokenStore>(), endpoint,
                                                Tarnivex::Core::TimeSource::System());
        auto bearer = std::make_shared<BearerTokenHandler>(tokens, endpoint, services.primary);
        api = std::make_shared<ApiClient>(ServerHttp::CreateHttpClient(bearer, endpoint, services.client,
                                                                       Tarnivex::Core::TimeSource::System(),
                                                                       settings),
                                          tokens, Tarnivex::Core::TimeSource::System());
        // Signed in before the constructor ends, so the API client and the hub can use the tokens
        // from the start.
        const AuthResult signedIn = Kestova::Testing::Await(tokens->LoginAsync(services.Login(who)));
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(signedIn.Tokens()) << signedIn.ToString().toStdString();
    }

    std::shared_ptr<Tarnivex::Server::TokenManager> tokens;
    std::shared_ptr<Tarnivex::Server::ApiClient> api;
};

class TransferTest : public SupportPanelTest {
protected:
    TransferTest()
    {
        // Only Claire (this console) and Rémi (the other one) are online.
        other.emplace(services, AddOnlyColleagueOnline(services.server.State().Technicians));
    }

    // The second console has to leave the hub while the server and its clients are still alive,
    // and disconnecting goes through the event loop. One connection may remain, the one of the
    // first console, which the base fixture owns. The pointer is null if SetUp stopped before
    // creating the panel.
    ~TransferTest() override
    {
        if (colleague) {
            colleague->Dispose();
            WaitUntil([this] { return services.server.Hub().ConnectedCount() <= 1; });
            colleague.reset();
        }
    }

    void SetUp() override
    {
        // The first console goes live before the second is created, so the count of two below
        // stands for both being connected.
        StartLive();
        Tarnivex::Workspace::SupportPanelServices s;
        s.Api = other->api;
        s.ServerAddress = QUrl(services.server.Origin());
        // Called when the panel starts, with the second console's tokens. Using those of the first
        // would sign the same technician in twice, and offers would not reach the colleague.
        s.CreateHub = [this] {
            return std::make_unique<Tarnivex::Server::TechnicianHubClient>(
                Tarnivex::Server::ServerEndpoint::Parse(services.server.Origin()), services.client,
                other->tokens);
        };
        s.TechnicianId = Remi().Id;
        // Both consoles count down on the one manual clock. It stands still during the waits, so
        // remaining times can be compared exactly.
        s.Time = &time;
        colleague = std::make_unique<SupportPanelViewModel>(std::move(s));
        colleague->Start();
        ASSERT_TRUE(WaitUntil([this] { return colleague->IsLive() && colleague->IsLoaded(); }));
        // The panel's own view of being live is not enough: the tests push from the server, so the
        // server must know both connections first.
        ASSERT_TRUE(WaitUntil([this] { return services.server.Hub().ConnectedCount() == 2; }));
    }

    // Relies on the colleague being the last technician in the double's list, and gives a
    // reference so that a test can change the colleague's state on the server.
    Tarnivex::ServerDouble::Technician& Remi() { return services.server.State().Technicians.last(); }

    // A request held by Claire, her customer under control, listed on her console only.
    SupportRequestItemViewModel* Held()
    {
        QJsonObject record = Connected(WaitingRequest(id, Now()), u"granted"_qs);
        Store(record);
        // The owner is set before the push, because the double shows a request without an owner to
        // everyone. In the other order the colleague's console would list it too.
        services.server.State().RequestOwners.insert(id, services.Tech(0).Id);
        Tarnivex::ServerDouble::PushRequest(services.server, record);
        // Gives null if the row has not arrived, with the failure already noted, since a helper
        // that returns a value cannot use ASSERT.
        EXPECT_TRUE(WaitUntil([&] { return Item(id) != nullptr; }));
        return Item(id);
    }

    // Claire's colleague menu of the request: Rémi.
    TransferColleagueViewModel* RemiInMenu(SupportRequestItemViewModel* item)
    {
        // Loads the menu afresh, so each new offer starts from a current entry. No value means
        // that the load had no error to show. With anything other than exactly one colleague the
        // result is null, which callers must check.
        EXPECT_EQ(Await(panel->LoadColleaguesAsync(item)), std::nullopt);
        EXPECT_EQ(item->Colleagues()->Size(), 1);
        return item->Colleagues()->Size() == 1 ? item->Colleagues()->As<TransferColleagueViewModel>(0)
                                               : nullptr;
    }

    IncomingTransferViewModel* OfferOnRemisSide()
    {
        // The offer travels through the server, so it appears some time after the offering call
        // has returned. Null if it does not come.
        EXPECT_TRUE(WaitUntil([&] { return colleague->IncomingTransfers()->Size() == 1; }));
        return colleague->IncomingTransfers()->Size() == 1
                   ? colleague->IncomingTransfers()->As<IncomingTransferViewModel>(0)
                   : nullptr;
    }

    const QUuid id = QUuid::createUuid();
    // Declared before `colleague` and so destroyed after it: the panel uses this console's API
    // client, and its hub factory reads the tokens from here.
    std::optional<SecondConsole> other;
    std::unique_ptr<SupportPanelViewModel> colleague;
};

} // namespace

TEST_F(TransferTest, AHandOverReachesTheColleagueWhoTakesItOverWithTheConversation)
{
    SupportRequestItemViewModel* item = Held();
    EXPECT_EQ(colleague->Find(id), nullptr) << "Rémi does not see Claire's request";
    // The message goes into the first console's chat only. Finding it later on the colleague's row
    // proves that the hand-over carried the conversation along.
    item->Chat().Receive(
        Tarnivex::Contracts::ChatMessageDto(QUuid::createUuid(), id, u"client"_qs, u"Marie"_qs, u"Bonjour"_qs,
                                            Tarnivex::Contracts::DateTimeOffset::FromQDateTime(Now())));
    int arrived = 0;
    // Subscribed before the offer is made, so the count of one below also rules out a second
    // announcement.
    auto arrival = colleague->TransferOfferArrived.Subscribe([&] { ++arrived; });
    std::vector<Tarnivex::Workspace::ChatViewRequest> chats;
    std::vector<Tarnivex::Workspace::ScreenViewRequest> screens;
    auto chatView = colleague->ChatViewRequested.Subscribe(
        [&](const Tarnivex::Workspace::ChatViewRequest& r) { chats.push_back(r); });
    auto screenView = colleague->ScreenViewRequested.Subscribe(
        [&](const Tarnivex::Workspace::ScreenViewRequest& r) { screens.push_back(r); });

    TransferColleagueViewModel* remi = RemiInMenu(item);
    ASSERT_TRUE(remi);
    EXPECT_EQ(remi->Label(), u"Rémi Favre · Technician");
    EXPECT_EQ(Await(panel->OfferTransferAsync(remi)), u"Waiting for Rémi Favre to answer…");
    // The name of the person asked serves both kinds of proposal; the separate invitation flag
    // tells a hand-over from an invitation. While a name is set, nothing further can be offered.
    EXPECT_EQ(item->TransferPendingTo(), u"Rémi Favre");
    EXPECT_FALSE(item->IsInvitationPending());
    EXPECT_FALSE(item->CanTransfer());
    EXPECT_EQ(Await(panel->LoadColleaguesAsync(item)), std::nullopt) << "a pending request loads nothing";

    IncomingTransferViewModel* offer = OfferOnRemisSide();
    ASSERT_TRUE(offer);
    EXPECT_EQ(arrived, 1);
    EXPECT_FALSE(offer->IsInvitation());
    EXPECT_EQ(offer->Title(), u"Claire Martin is passing you a support session");
    EXPECT_EQ(offer->AcceptLabel(), u"Take over");
    EXPECT_EQ(offer->Detail(), u"POSTE-42 · marie");
    // The full 60 seconds, because the test clock has not moved since the offer arrived.
    EXPECT_EQ(offer->RemainingLabel(), u"1:00 left to answer");

    // This form returns no task to await, so its results are waited for: the request appears, and
    // the offer goes.
    colleague->acceptTransfer(offer);
    ASSERT_TRUE(WaitUntil([&] { return colleague->Find(id) != nullptr; }));
    EXPECT_TRUE(WaitUntil([&] { return !colleague->HasIncomingTransfers(); }));
    EXPECT_EQ(colleague->NoticeMessage(),
              u"You took over the support session on POSTE-42, passed on by Claire Martin.");
    // Read without a further wait, so the conversation must be in place by the time the request is
    // listed and the offer gone.
    const auto history = colleague->Find(id)->Chat().Messages();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].Text(), u"Bonjour");
    // One view opens by itself after a take-over. With control already granted it is the screen,
    // so no chat is asked for.
    EXPECT_EQ(screens.size(), 1u) << "control is granted: the screen opens";
    EXPECT_TRUE(chats.empty());
    // The request left Claire's console.
    EXPECT_TRUE(WaitUntil([&] { return Item(id) == nullptr; }));
}

TEST_F(TransferTest, AnInvitationDeclinedThenAcceptedMakesTheColleagueAGuestWhomTheHostTakesOut)
{
    SupportRequestItemViewModel* item = Held();
    std::vector<TransferNotice> notices;
    auto noticed =
        panel->TransferNoticeRaised.Subscribe([&](const TransferNotice& n) { notices.push_back(n); });

    TransferColleagueViewModel* remi = RemiInMenu(item);
    ASSERT_TRUE(remi);
    // Returns once the server has the invitation; the answer comes later as an event of its own.
    EXPECT_EQ(Await(panel->InviteColleagueAsync(remi)),
              u"Invitation sent to Rémi Favre, waiting for the answer…");
    EXPECT_TRUE(item->IsInvitationPending());
    IncomingTransferViewModel* offer = OfferOnRemisSide();
    ASSERT_TRUE(offer);
    EXPECT_TRUE(offer->IsInvitation());
    EXPECT_EQ(offer->AcceptLabel(), u"Join");
    EXPECT_EQ(offer->Title(), u"Claire Martin invites you into their support session");

    colleague->declineTransfer(offer);
    // The offer disappears from the colleague's list without waiting for the server. The host
    // hears of the refusal only through it, hence the wait below.
    EXPECT_FALSE(colleague->HasIncomingTransfers()) << "gone at once";
    const QString declined = u"Rémi Favre declined to join the support session on POSTE-42."_qs;
    ASSERT_TRUE(WaitUntil([&] { return item->TransferStatus() == declined; }));
    EXPECT_EQ(panel->NoticeMessage(), declined);
    // The same sentence goes to three places: the row, the panel's notice and this event. The
    // event also carries the request's id, so a listener knows which session is meant.
    EXPECT_EQ(notices, (std::vector<TransferNotice>{{id, declined}}));
    EXPECT_TRUE(item->TransferPendingTo().isEmpty());

    // The refusal has cleared the pending state, so the menu loads again and a second invitation
    // can go out.
    remi = RemiInMenu(item);
    ASSERT_TRUE(remi);
    // Goes through the menu entry's own command, which hands back no task. Waiting for the offer
    // on the other side takes its place.
    remi->InviteCommand()->execute();
    offer = OfferOnRemisSide();
    ASSERT_TRUE(offer);
    // The whole acceptance is awaited here, so the guest's row can be looked up straight after it.
    Await(colleague->AcceptTransferAsync(offer));
    SupportRequestItemViewModel* guestSide = colleague->Find(id);
    ASSERT_TRUE(guestSide);
    EXPECT_EQ(guestSide->InvitedBy(), u"Claire Martin");
    EXPECT_EQ(colleague->NoticeMessage(), u"You joined Claire Martin's support session on POSTE-42.");
    // The guest's name on the row and the notice text are waited for separately, so the test does
    // not depend on which comes first.
    ASSERT_TRUE(WaitUntil([&] { return item->GuestName() == u"Rémi Favre"; }));
    EXPECT_TRUE(WaitUntil(
        [&] { return panel->NoticeMessage() == u"Rémi Favre joined the support session on POSTE-42."; }));

    // The server no longer knows the guest: the same text, nothing on the row.
    const QString removed = u"Rémi Favre is no longer in the support session."_qs;
    // The next removal is answered with "not found" although the guest is still there. The panel
    // takes that as the wanted result and returns the usual text, but writes nothing on the row.
    services.server.FailNext(RequestPath(id) + u"/guest"_qs, 404, u"not_found"_qs);
    EXPECT_EQ(Await(panel->TakeGuestOutAsync(item)), removed);
    EXPECT_TRUE(item->TransferStatus().isEmpty());

    // The prepared failure applied to one request only, so this second call reaches the double and
    // does remove the guest. Now the row shows the text and the colleague's console loses the
    // session.
    EXPECT_EQ(Await(panel->TakeGuestOutAsync(item)), removed);
    EXPECT_EQ(item->TransferStatus(), removed);
    EXPECT_TRUE(WaitUntil([&] { return colleague->Find(id) == nullptr; }));
    EXPECT_TRUE(WaitUntil([&] { return item->GuestName().isEmpty(); }));
}

TEST_F(TransferTest, AnOfferThatLapsesLeavesBothSidesAndAWithdrawalAfterItCountsAsDone)
{
    SupportRequestItemViewModel* item = Held();
    TransferColleagueViewModel* remi = RemiInMenu(item);
    ASSERT_TRUE(remi);
    // Only checks that some text came back; the exact wording is covered by the hand-over test.
    ASSERT_FALSE(Await(panel->OfferTransferAsync(remi)).isEmpty());
    IncomingTransferViewModel* offer = OfferOnRemisSide();
    ASSERT_TRUE(offer);

    // Ends the offer on the server while the test clock stands still. The colleague's countdown
    // therefore still has its full time, and the offer can leave only because the server said so.
    ASSERT_TRUE(Tarnivex::ServerDouble::ExpireTransferOffer(services.server, id));
    EXPECT_TRUE(WaitUntil([&] { return !colleague->HasIncomingTransfers(); }));
    const QString lapsed =
        u"Rémi Favre did not answer in time for the support session on POSTE-42: it stays with you."_qs;
    // The row waits for the outcome and then clears the pending name, which allows the next offer
    // below.
    ASSERT_TRUE(WaitUntil([&] { return item->TransferStatus() == lapsed; }));
    EXPECT_TRUE(item->TransferPendingTo().isEmpty());

    // Offered again, then withdrawn after the server forgot it: done all the same.
    remi = RemiInMenu(item);
    ASSERT_TRUE(remi);
    ASSERT_FALSE(Await(panel->OfferTransferAsync(remi)).isEmpty());
    ASSERT_TRUE(OfferOnRemisSide());
    // Taken out of the double's state without telling either console, so the host still believes
    // that the offer is pending. The withdrawal then meets a server that does not know it, and the
    // wished result already holds, so it is reported as a success.
    services.server.State().TransferOffers.remove(id);
    EXPECT_EQ(Await(panel->WithdrawTransferAsync(item)),
              u"Proposal withdrawn: the support session stays with you.");
    EXPECT_TRUE(item->TransferPendingTo().isEmpty());
}

TEST_F(TransferTest, AWithdrawnOfferLeavesTheColleagueAndAnAcceptTooLateShowsItIsGone)
{
    SupportRequestItemViewModel* item = Held();
    TransferColleagueViewModel* remi = RemiInMenu(item);
    ASSERT_TRUE(remi);
    ASSERT_FALSE(Await(panel->InviteColleagueAsync(remi)).isEmpty());
    ASSERT_TRUE(OfferOnRemisSide());
    // An invitation has its own wording. The withdrawal of a hand-over also says that the session
    // stays with the host.
    EXPECT_EQ(Await(panel->WithdrawTransferAsync(item)), u"Invitation withdrawn.");
    EXPECT_TRUE(WaitUntil([&] { return !colleague->HasIncomingTransfers(); }));

    // An offer whose withdrawal has not reached the console yet.
    remi = RemiInMenu(item);
    ASSERT_TRUE(remi);
    ASSERT_FALSE(Await(panel->OfferTransferAsync(remi)).isEmpty());
    IncomingTransferViewModel* offer = OfferOnRemisSide();
    ASSERT_TRUE(offer);
    // Again removed without a message, so the colleague still sees an offer that the server would
    // refuse.
    services.server.State().TransferOffers.remove(id);
    Await(colleague->AcceptTransferAsync(offer));
    // The refusal is written on the offer itself and not in the panel's notice, so it stands
    // beside the button that was used.
    EXPECT_EQ(
        offer->ErrorText(),
        u"This proposal is no longer valid: withdrawn, not answered in time, or support session ended.");
    EXPECT_TRUE(offer->HasError());
    // No longer busy, so the countdown applies to the offer again; a busy one is left alone by it.
    EXPECT_FALSE(offer->IsBusy());
    EXPECT_EQ(colleague->IncomingTransfers()->Size(), 1) << "kept with its error";
}

TEST_F(TransferTest, FailuresShowOnTheRowAndLeaveThePendingStateAlone)
{
    SupportRequestItemViewModel* item = Held();
    TransferColleagueViewModel* remi = RemiInMenu(item);
    ASSERT_TRUE(remi);

    // The colleague went offline meanwhile: the server refuses, nothing is pending.
    Remi().Online = false;
    const QString unavailable =
        u"This colleague cannot take over the support session: Kestova Console must be "
        u"open on their side, and they must have access to this computer."_qs;
    // The menu entry was loaded while the colleague was online, so the panel still sends the offer
    // and the refusal comes from the server. The same text is returned and put on the row.
    EXPECT_EQ(Await(panel->OfferTransferAsync(remi)), unavailable);
    EXPECT_EQ(item->TransferStatus(), unavailable);
    // A refused offer must leave no pending name behind, or the row would wait for an answer that
    // cannot come.
    EXPECT_TRUE(item->TransferPendingTo().isEmpty());
    EXPECT_FALSE(item->IsBusy());

    // A failed team load empties the menu and says why.
    services.server.FailNext(u"/api/app/v1/team"_qs, 503);
    const std::optional<QString> failed = Await(panel->LoadColleaguesAsync(item));
    EXPECT_EQ(failed,
              std::optional<QString>(u"The server is temporarily unavailable. Try again in a moment."_qs));
    // The colleague from the earlier load is dropped as well, so the menu does not offer an entry
    // that may be out of date.
    EXPECT_EQ(item->Colleagues()->Size(), 0);
    EXPECT_TRUE(item->Guests()->HasNoColleague());
    EXPECT_EQ(item->TransferStatus(), *failed);
    EXPECT_FALSE(item->IsLoadingColleagues());
    EXPECT_TRUE(WaitUntil([&] { return !colleague->HasIncomingTransfers(); })) << "Rémi got nothing";
}

namespace {

class IncomingOfferTest : public SupportPanelTest {
protected:
    // One console is enough here: the tests hand offers straight to the panel, and the server
    // knows nothing of them unless a test stores something.
    void SetUp() override { StartLive(); }

    // `seconds` is the time left to answer on arrival. Without an agent the offer names no
    // computer, which is how the tests get an empty detail line.
    static Tarnivex::Contracts::SupportTransferOfferDto Offer(const QUuid& request, int seconds,
                                                              bool deviceSession = false, bool agent = true)
    {
        std::optional<Tarnivex::Contracts::SupportAgentDto> computer;
        if (agent)
            computer = *Tarnivex::Contracts::AppJsonContext::Read<Tarnivex::Contracts::SupportAgentDto>(
                QJsonDocument(Agent()).toJson(QJsonDocument::Compact));
        return Tarnivex::Contracts::SupportTransferOfferDto(request, u"Léa Roux"_qs, computer, deviceSession,
                                                            seconds);
    }

    IncomingTransferViewModel* At(int index) const
    {
        return panel->IncomingTransfers()->As<IncomingTransferViewModel>(index);
    }
};

} // namespace

TEST_F(IncomingOfferTest, TheCountdownStartsAtOnceAndAnOfferWithNoTimeLeftGoesAtTheNextTick)
{
    const QUuid first = QUuid::createUuid();
    panel->ReceiveTransfer(Offer(first, 90), false);
    ASSERT_EQ(panel->IncomingTransfers()->Size(), 1);
    EXPECT_TRUE(panel->HasIncomingTransfers());
    // 90 seconds read as 1:30, shown on arrival without waiting for a tick.
    EXPECT_EQ(At(0)->RemainingLabel(), u"1:30 left to answer");
    time.Advance(1s);
    // Advancing the clock is not enough: the label is worked out again, and ended offers are
    // dropped, when the panel ticks.
    panel->Tick();
    EXPECT_EQ(At(0)->RemainingLabel(), u"1:29 left to answer");

    panel->ReceiveTransfer(Offer(QUuid::createUuid(), 0), true);
    ASSERT_EQ(panel->IncomingTransfers()->Size(), 2);
    // An offer that arrives with no time left is still listed, at 0:00, until the next tick. That
    // tick needs no advance of the clock, and it must take this offer only, as the other has 89
    // seconds left.
    EXPECT_EQ(At(0)->RemainingLabel(), u"0:00 left to answer") << "newest first";
    panel->Tick();
    ASSERT_EQ(panel->IncomingTransfers()->Size(), 1);
    EXPECT_EQ(At(0)->RequestId(), first);

    // Minutes are not capped at 59.
    panel->ReceiveTransfer(Offer(QUuid::createUuid(), 3725), false);
    // 3725 seconds are 62 minutes and 5 seconds; the minutes run on instead of turning into hours.
    EXPECT_EQ(At(0)->RemainingLabel(), u"62:05 left to answer");
}

TEST_F(IncomingOfferTest, TheDetailNamesTheComputerAndWhatTheColleagueWouldFind)
{
    // Each offer in this test has its own request id, so none replaces another, and the latest is
    // the one at index 0.
    panel->ReceiveTransfer(Offer(QUuid::createUuid(), 60), false);
    EXPECT_EQ(At(0)->Detail(), u"POSTE-42 · marie");
    EXPECT_EQ(At(0)->Hint(),
              u"The customer keeps their consent: you see their screen as soon as you take over, "
              u"and they see your name.");
    panel->ReceiveTransfer(Offer(QUuid::createUuid(), 60, /*deviceSession=*/true), false);
    // With a device session the second part of the detail says how the computer is reached instead
    // of who is using it.
    EXPECT_EQ(At(0)->Detail(), u"POSTE-42 · Permanent access");
    panel->ReceiveTransfer(Offer(QUuid::createUuid(), 60, false, /*agent=*/false), true);
    // With no computer to name, the line is empty and carries no lone separator. The hint is now
    // the one for an invitation, where the session stays with the colleague who invites.
    EXPECT_EQ(At(0)->Detail(), u"");
    EXPECT_TRUE(At(0)->Hint().startsWith(u"You see the same screen"));
    EXPECT_TRUE(At(0)->Hint().contains(u"stay with Léa Roux."));
}

TEST_F(IncomingOfferTest, AnOfferBeingAcceptedIsNeitherReplacedNorWithdrawnNorTimedOut)
{
    const QUuid request = QUuid::createUuid();
    panel->ReceiveTransfer(Offer(request, 30), false);
    panel->ReceiveTransfer(Offer(request, 45), false);
    // The request id identifies an offer: the one with 45 seconds takes the place of the one with
    // 30.
    ASSERT_EQ(panel->IncomingTransfers()->Size(), 1) << "a new offer replaces the old one";
    IncomingTransferViewModel* accepting = At(0);

    // The server keeps back its reply to the acceptance, which holds the offer in its busy state
    // for as long as the checks below need.
    services.server.MisbehaveNext(RequestPath(request) + u"/transfer/accept"_qs, Fault::Hold);
    // Not awaited yet. The call runs up to its first wait, so the offer is already busy when it
    // returns.
    auto accept = panel->AcceptTransferAsync(accepting);
    EXPECT_TRUE(accepting->IsBusy());
    panel->ReceiveTransfer(Offer(request, 20), false);
    // The busy offer may not be replaced, so the new one for the same request is listed beside it.
    EXPECT_EQ(panel->IncomingTransfers()->Size(), 2) << "both listed";
    // Both offers carry this request id, but only the one that is not being accepted goes. Sixty
    // seconds then exceed the 45 of the busy offer, which must survive the tick as well.
    panel->RemoveIncomingTransfer(request);
    time.Advance(60s);
    panel->Tick();
    ASSERT_EQ(panel->IncomingTransfers()->Size(), 1);
    EXPECT_EQ(At(0), accepting);

    // The request must have reached the server before the held reply is released; releasing
    // earlier would find nothing to let go.
    ASSERT_TRUE(WaitUntil([&] {
        return services.server.CountRequests("POST", RequestPath(request) + u"/transfer/accept"_qs) == 1;
    }));
    services.server.ReleaseHeld();
    Await(std::move(accept));
    EXPECT_FALSE(accepting->IsBusy());
    // The request was never stored on the double, so the released reply is a refusal and its
    // reason is put on the offer.
    EXPECT_EQ(accepting->ErrorText(), u"This support session has already ended.") << "unknown to the server";
    // Its time ran out while it was busy. With the reply in, the next tick removes it, error text
    // included.
    panel->Tick();
    EXPECT_FALSE(panel->HasIncomingTransfers()) << "its countdown has ended";
}

TEST_F(IncomingOfferTest, AnswersAreWordedByOutcomeAndIgnoredForUnlistedRequests)
{
    const QUuid id = QUuid::createUuid();
    const QJsonObject record = Connected(WaitingRequest(id, Now()), u"granted"_qs);
    Store(record);
    Push(record);
    ASSERT_TRUE(WaitUntil([&] { return Item(id) != nullptr; }));
    SupportRequestItemViewModel* item = Item(id);
    std::vector<TransferNotice> notices;
    auto noticed =
        panel->TransferNoticeRaised.Subscribe([&](const TransferNotice& n) { notices.push_back(n); });

    using Answer = Tarnivex::Contracts::SupportTransferAnswerDto;
    // The id belongs to no listed row, so there is no session to name and the answer is dropped
    // without a notice.
    panel->OnTransferAnswered(Answer(QUuid::createUuid(), u"declined"_qs, u"Léa Roux"_qs));
    EXPECT_TRUE(notices.empty());

    // The answer does not say which kind of proposal it belongs to, so the text depends on the
    // row's invitation flag too: "expired" has one wording for a hand-over and another for an
    // invitation. A failure's reason is put inside the sentence with a small first letter, "Busy
    // elsewhere" becoming "busy elsewhere", and a missing one reads "unknown reason".
    const struct {
        bool invitation;
        Answer answer;
        QString text;
    } cases[] = {
        {false, Answer(id, u"joined"_qs, u"Léa Roux"_qs),
         u"Léa Roux joined the support session on POSTE-42."_qs},
        {false, Answer(id, u"expired"_qs, u"Léa Roux"_qs),
         u"Léa Roux did not answer in time for the support session on POSTE-42: it stays with you."_qs},
        {true, Answer(id, u"expired"_qs, u"Léa Roux"_qs),
         u"Léa Roux did not answer the invitation to the support session on POSTE-42 in time."_qs},
        {false, Answer(id, u"failed"_qs, u"Léa Roux"_qs, u"Busy elsewhere"_qs),
         u"The support session on POSTE-42 could not be passed to Léa Roux: busy elsewhere. It stays with you."_qs},
        {true, Answer(id, u"failed"_qs, u"Léa Roux"_qs),
         u"Léa Roux could not join the support session on POSTE-42: unknown reason."_qs},
    };
    for (const auto& c : cases) {
        // Set anew for each case, because every answer clears both values, as the end of the loop
        // checks. Without this the invitation cases would be worded as hand-overs.
        SupportRequestItemWriter(*item).SetTransferPendingTo(u"Léa Roux"_qs);
        SupportRequestItemWriter(*item).SetIsInvitationPending(c.invitation);
        panel->OnTransferAnswered(c.answer);
        EXPECT_EQ(item->TransferStatus(), c.text);
        EXPECT_EQ(panel->NoticeMessage(), c.text);
        // The notices add up over the loop, so the latest is the one that belongs to this case.
        EXPECT_EQ(notices.back(), (TransferNotice{id, c.text}));
        EXPECT_TRUE(item->TransferPendingTo().isEmpty());
        EXPECT_FALSE(item->IsInvitationPending());
    }
}

// Two consoles on one double: a code that Rémi creates reaches Claire's list too (the double shows a
// request nobody holds to everyone), and its customer accepting control opens a screen on Rémi's side only.
TEST_F(TransferTest, OnlyTheConsoleThatCreatedACodeOpensItsScreenByItself)
{
    std::vector<QUuid> claires, remis;
    auto s1 = panel->ScreenViewRequested.Subscribe(
        [&](const Tarnivex::Workspace::ScreenViewRequest& r) { claires.push_back(r.RequestId); });
    auto s2 = colleague->ScreenViewRequested.Subscribe(
        [&](const Tarnivex::Workspace::ScreenViewRequest& r) { remis.push_back(r.RequestId); });
    Await(colleague->CreateCodeAsync());
    ASSERT_EQ(colleague->RequestCount(), 1);
    const QUuid code = colleague->Requests().front()->Id();
    // The first console must list the request before control is pushed. Otherwise its opening no
    // screen would prove nothing.
    ASSERT_TRUE(WaitUntil([&] { return Item(code) != nullptr; })) << "the double shows it to Claire too";

    // Both steps are pushed in turn, so "granted" arrives as the customer's answer to a request
    // for control and not as the first state seen.
    for (const QString& control : {u"requested"_qs, u"granted"_qs}) {
        QJsonObject record = Connected(WaitingRequest(code, Now()), control);
        // The built record comes with a code of its own, so the one the server gave out is put
        // back and the push describes the same request in full.
        record.insert(u"code"_qs, services.server.State().SupportRequests.front().value(u"code"));
        Store(record);
        Tarnivex::ServerDouble::PushRequest(services.server, record);
    }
    ASSERT_TRUE(WaitUntil([&] { return !remis.empty(); }));
    // Once the first console shows the granted control it has handled the push that could have
    // opened a screen. Draining the queue then lets a late opening happen before the list is
    // checked for being empty.
    ASSERT_TRUE(WaitUntil([&] { return Item(code)->Control() == u"granted"_qs; }));
    Kestova::Testing::DrainEvents();
    // Exactly one entry: the step to "requested" opens nothing, and "granted" opens the screen
    // once.
    EXPECT_EQ(remis, std::vector<QUuid>{code});
    EXPECT_TRUE(claires.empty()) << "a colleague's request opens nothing on this console";
}
