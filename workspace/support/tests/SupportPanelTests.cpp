// The support panel's request list: arrival by push, the merging of reloads with pushes, the closed
// requests, the countdown's expiry, the summary and search, on the real clients against the server double.
#include "SupportPanelFixture.h"

#include "workspace/support/PlainSupportChat.h"
#include "workspace/support/SupportRequestSearch.h"

#include "localization/SessionsTexts.h"
#include "server/storage/ProtectedChatHistoryStore.h"

#include "TestSupport.h"

#include "ProtectedFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <thread>

using namespace Kestova::Testing::Workspace;
using Kestova::Testing::DrainEvents;
using Kestova::Testing::WaitUntil;
using Tarnivex::Contracts::DateTimeOffset;
using Tarnivex::Contracts::SupportAgentDto;
using Tarnivex::Contracts::SupportRequestDto;
using Tarnivex::Workspace::SupportRequestItemViewModel;

using namespace std::chrono_literals;

namespace {

// Ids of the listed requests, newest first.
std::vector<QUuid> Listed(const Tarnivex::Workspace::SupportPanelViewModel& panel)
{
    // Keeps the order of the panel's list, so a test can compare positions as well as membership.
    std::vector<QUuid> ids;
    for (const SupportRequestItemViewModel* item : panel.Requests())
        ids.push_back(item->Id());
    return ids;
}

// A record built in the test, as the hub client would hand it over.
SupportRequestDto Record(const QUuid& id, const QString& status, bool agent)
{
    // A fixed creation time, so two records built here differ just in what the caller passes.
    const DateTimeOffset created = *DateTimeOffset::FromParts(2026, 3, 1, 10, 0, 0, 0, 0);
    std::optional<SupportAgentDto> joined;
    // The flag decides whether an agent is present and the status is passed apart from it, so the
    // caller has to choose a pair that fits, such as agent_connected with true.
    if (agent)
        joined.emplace(u"POSTE-7"_qs, u"paul"_qs, u"Windows 10"_qs, u"3.1.0"_qs, u"198.51.100.9"_qs, true,
                       created);
    return SupportRequestDto(id, u"87654321"_qs, status, created, created, 600, std::nullopt, QString(),
                             joined);
}

// A device session opened from the device list, its computer not yet online.
SupportRequestDto DeviceRecord(const QUuid& id)
{
    const DateTimeOffset created = *DateTimeOffset::FromParts(2026, 3, 1, 10, 0, 0, 0, 0);
    // No code, a validity of 0 and no agent, but a device id as the last argument. The status
    // already says agent_connected, so it is the absent agent that leaves the item connecting.
    return SupportRequestDto(id, QString(u""_qs), u"agent_connected"_qs, created, created, 0, std::nullopt,
                             QString(), std::nullopt, {}, {}, {}, QUuid::createUuid());
}

} // namespace

TEST_F(SupportPanelTest, PushedRequestsArriveNewestFirstAndTheListIsEmptyOnlyOnceLoaded)
{
    Build();
    // An empty list before the first load means "not known yet", so the panel must not claim that
    // there are no requests.
    EXPECT_FALSE(panel->IsEmpty()) << "not loaded yet";
    EXPECT_EQ(panel->ServerChipLabel(), u"Connecting to the server…"_qs) << "the first connection";
    EXPECT_FALSE(panel->IsReconnecting());
    StartLive();
    EXPECT_TRUE(panel->IsEmpty());
    EXPECT_EQ(panel->LiveLabel(), u"Live updates"_qs);
    EXPECT_EQ(panel->ServerChipLabel(), u"Server: connected"_qs);
    // A loss after that is a reconnection.
    panel->SetIsLive(false);
    EXPECT_EQ(panel->ServerChipLabel(), u"Server: reconnecting…"_qs);
    EXPECT_TRUE(panel->IsReconnecting());
    panel->SetIsLive(true);

    // One moment shared by two records gives them exactly equal creation times; calling Now() for
    // each could separate them and hide the rule for ties.
    const QDateTime t0 = Now();
    const QUuid first = QUuid::createUuid(), same = QUuid::createUuid(), older = QUuid::createUuid(),
                newer = QUuid::createUuid();
    // Arrival order settles the tie. After first, same goes in front of it; older, 60 seconds
    // earlier, goes to the end; newer, 60 seconds later, goes to the top. The result is newer,
    // same, first, older.
    Push(WaitingRequest(first, t0));
    Push(WaitingRequest(same, t0));
    Push(WaitingRequest(older, t0.addSecs(-60)));
    Push(WaitingRequest(newer, t0.addSecs(60)));
    ASSERT_TRUE(WaitUntil([&] { return panel->RequestCount() == 4; }));
    EXPECT_EQ(Listed(*panel), (std::vector<QUuid>{newer, same, first, older}))
        << "an equal creation time puts the new item first, an older one after every newer";
    EXPECT_FALSE(panel->IsEmpty());
    EXPECT_EQ(panel->PendingCount(), 4);
    EXPECT_EQ(Item(first)->CodeLabel(), u"12 34 56 78"_qs);
}

TEST_F(SupportPanelTest, HubEventsFromAnotherThreadArePostedAndFindTheDisposedPanel)
{
    StartLive();
    const QUuid id = QUuid::createUuid();
    // Joining the thread guarantees that the event has been raised before the next check. This
    // thread has not run its event loop since, so the item cannot be there yet.
    std::thread([&] { hub->SupportRequestUpdated.Raise(Record(id, u"waiting"_qs, false)); }).join();
    EXPECT_EQ(Item(id), nullptr) << "the work waits for the UI thread";
    ASSERT_TRUE(WaitUntil([&] { return Item(id) != nullptr; }));

    // Both events are queued when the panel is disposed and run in DrainEvents. The request must
    // be ignored, leaving the count at the 1 from before, while the connection change is still
    // applied.
    std::thread([&] {
        hub->SupportRequestUpdated.Raise(Record(QUuid::createUuid(), u"waiting"_qs, false));
        hub->ConnectionChanged.Raise(false);
    }).join();
    panel->Dispose();
    DrainEvents();
    EXPECT_EQ(panel->RequestCount(), 1) << "posted before the disposal, applied to nothing after it";
    EXPECT_FALSE(panel->IsLive()) << "the connection state still follows";
}

TEST_F(SupportPanelTest, AReloadNeitherOverwritesNorClosesWhatWasPushedWhileItRan)
{
    const QUuid listed = QUuid::createUuid(), pushedDuring = QUuid::createUuid(), gone = QUuid::createUuid();
    // Both are at the server before the first load, so the panel lists them without a push.
    Store(WaitingRequest(listed, Now()));
    Store(WaitingRequest(gone, Now()));
    StartLive();
    ASSERT_EQ(panel->RequestCount(), 2);
    // Removed at the server without a push, so the reload alone can tell the panel that it has
    // gone.
    services.server.State().SupportRequests.removeIf(
        [&](const QJsonObject& r) { return r.value(u"id").toString() == IdText(gone); });

    // Started but not yet awaited: the answer is handled once the event loop runs in Await, which
    // leaves room for the two pushes before it.
    auto reload = panel->ResynchronizeAsync();
    // While the list is on its way: the customer joins the listed code, and a new code is pushed.
    hub->SupportRequestUpdated.Raise(Record(listed, u"agent_connected"_qs, true));
    // This request is pushed but not stored, so the server's answer lacks it. A reload that closed
    // whatever is missing from the list would drop it.
    hub->SupportRequestUpdated.Raise(Record(pushedDuring, u"waiting"_qs, false));
    Kestova::Testing::Await(std::move(reload));

    ASSERT_NE(Item(listed), nullptr);
    EXPECT_TRUE(Item(listed)->HasAgent()) << "the older listed state does not overwrite the push";
    EXPECT_NE(Item(pushedDuring), nullptr) << "not listed by the server, pushed after the reload began";
    EXPECT_EQ(Item(gone), nullptr) << "no longer listed and not pushed since";

    // The next reload takes the server's state again.
    Kestova::Testing::Await(panel->ResynchronizeAsync());
    // The protection lasts for the reload the push overlapped. The double still holds the listed
    // request as waiting without an agent, and does not know the pushed one, so this pass takes
    // the agent away and closes the other item.
    EXPECT_FALSE(Item(listed)->HasAgent());
    EXPECT_EQ(Item(pushedDuring), nullptr);
}

TEST_F(SupportPanelTest, ReloadsAskedWhileOneRunsGiveExactlyOneMorePass)
{
    StartLive();
    // Counted after the start, because going live makes reload passes of its own.
    const int lists = ListCalls();
    const int devices = deviceReloads;
    auto running = panel->ResynchronizeAsync();
    // Neither call starts a pass of its own. They leave a mark that a further pass is wanted, and
    // the running reload makes it before it finishes, so awaiting the first task covers both.
    auto second = panel->ResynchronizeAsync();
    auto third = panel->ResynchronizeAsync();
    EXPECT_TRUE(second.isReady()) << "a call during a reload returns at once";
    EXPECT_TRUE(third.isReady());
    Kestova::Testing::Await(std::move(running));
    // Two passes for three calls: the running one and a single one more for the second and third
    // together. The further pass is needed because the first may have read the list before the
    // later calls were made.
    EXPECT_EQ(ListCalls(), lists + 2);
    // The devices are reloaded in the same passes, so their count rises by 2 as well.
    EXPECT_EQ(deviceReloads, devices + 2);
}

TEST_F(SupportPanelTest, TheHubsReconnectionBringsAReloadAndFailedReloadsAreDescribed)
{
    StartLive();
    const QUuid id = QUuid::createUuid();
    // Stored without a push, as a request created while the connection was down would be; the
    // reload after the return is what brings it in.
    Store(WaitingRequest(id, Now()));
    services.server.Hub().DropAll();
    // Waits for the end of the reload as well as for the item. A call made while one still runs
    // returns at once, and the failure checked next would then not be awaited.
    ASSERT_TRUE(WaitUntil([&] {
        return Item(id) != nullptr && panel->IsLive() && !panel->IsResynchronizing();
    })) << "missed while the hub was away, listed by the reload after its return";

    // Every reload fails meanwhile, a late one the hub may still ask for included.
    services.server.Script({"GET", RequestsPath(),
                            Tarnivex::ServerDouble::DoubleResponse::Problem(503, u"unavailable"_qs), 100});
    Kestova::Testing::Await(panel->ResynchronizeAsync());
    EXPECT_EQ(panel->ErrorMessage(), u"The server is temporarily unavailable. Try again in a moment."_qs);
    EXPECT_NE(Item(id), nullptr) << "a failed reload leaves the list";
    services.server.ClearScript();
    // A reload may still be running after the script is cleared. The next call would then return
    // at once, and the error would be read before any pass had succeeded.
    ASSERT_TRUE(WaitUntil([&] { return !panel->IsResynchronizing(); }));
    Kestova::Testing::Await(panel->ResynchronizeAsync());
    EXPECT_FALSE(panel->HasError()) << "a successful reload clears the error";
}

TEST_F(SupportPanelTest, AClosedRequestStaysClosedWhateverTheServerSaysLater)
{
    const QUuid id = QUuid::createUuid();
    // The double keeps this request as waiting for the whole test, so each later reload offers it
    // again after the closing.
    Store(WaitingRequest(id, Now()));
    StartLive();
    ASSERT_NE(Item(id), nullptr);
    std::vector<QUuid> screenClosed, chatClosed;
    auto s1 = panel->ScreenViewClosed.Subscribe([&](const QUuid& r) { screenClosed.push_back(r); });
    auto s2 = panel->ChatViewClosed.Subscribe([&](const QUuid& r) { chatClosed.push_back(r); });
    panel->Close(id);
    EXPECT_EQ(Item(id), nullptr);
    // Closing tells the screen view and the chat view once each, whether or not one was open.
    EXPECT_EQ(screenClosed, std::vector<QUuid>{id});
    EXPECT_EQ(chatClosed, std::vector<QUuid>{id});

    // The push carries a livelier state than the one closed, with a customer joined, and must
    // still not bring the item back.
    Push(Connected(WaitingRequest(id, Now())));
    Kestova::Testing::Await(panel->ResynchronizeAsync());
    EXPECT_EQ(Item(id), nullptr) << "neither a push nor a reload lists it again";

    // A request that arrives already closed, never listed: recorded closed, no notice.
    const QUuid never = QUuid::createUuid();
    // The first thing the panel hears of this id is its end. There is no item to remove, but the
    // id has to be remembered as closed so that the waiting state pushed afterwards is ignored.
    QJsonObject ended = WaitingRequest(never, Now());
    ended.insert(u"status"_qs, u"ended"_qs);
    ended.insert(u"endReason"_qs, u"Terminé par le client"_qs);
    Push(ended);
    ASSERT_TRUE(WaitUntil([&] { return services.server.Hub().ConnectedCount() == 1; }));
    Push(WaitingRequest(never, Now()));
    Kestova::Testing::Await(panel->ResynchronizeAsync());
    EXPECT_EQ(Item(never), nullptr);
    EXPECT_FALSE(panel->HasNotice());
}

namespace {

// A store that only passes every call on, as the home page's does while it waits for the keyring.
class ForwardingHistory final : public Tarnivex::Server::IChatHistoryStore {
public:
    // The wrapper hides the type of the store inside it. Code that cast the store to the file
    // store to delete a conversation would find nothing to cast here, so the deletion has to go
    // through the interface.
    explicit ForwardingHistory(std::shared_ptr<Tarnivex::Server::IChatHistoryStore> inner) : inner_(inner) {}
    std::vector<Tarnivex::Contracts::ChatMessageDto> Load(const QUuid& id) override
    {
        return inner_->Load(id);
    }
    void Save(const QUuid& id, const std::vector<Tarnivex::Contracts::ChatMessageDto>& messages) override
    {
        inner_->Save(id, messages);
    }
    void DeleteAllExcept(const QSet<QUuid>& open) override { inner_->DeleteAllExcept(open); }

private:
    // Shared, because the test keeps its own pointer to the inner store to write files and ask for
    // their paths.
    std::shared_ptr<Tarnivex::Server::IChatHistoryStore> inner_;
};

} // namespace

TEST_F(SupportPanelTest, AnEndedRequestsConversationIsDeletedAtOnceWhateverStoreWrapsTheFiles)
{
    QTemporaryDir root;
    // Keeps the concrete type in the test, since PathOf is needed to look at the files while the
    // panel is handed just the wrapper.
    auto files = std::make_shared<Tarnivex::Server::ProtectedChatHistoryStore>(
        root.filePath(u"Discussions"_qs), Kestova::Testing::Server::TestProtector());
    Build([&](Tarnivex::Workspace::SupportPanelServices& s) {
        s.ChatHistory = std::make_shared<ForwardingHistory>(files);
    });
    StartLive();
    const QUuid id = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    // Two open requests, so that the deletion can be shown to take one conversation and leave the
    // other.
    for (const QUuid& request : {id, other}) {
        const QJsonObject record = Connected(WaitingRequest(request, Now()));
        Store(record);
        Push(record);
        // Written straight to the store, so the file exists without any chat message passing
        // through the panel.
        files->Save(request, {Kestova::Testing::Server::TestChatMessage(request, 1, u"hello"_qs)});
    }
    ASSERT_TRUE(WaitUntil([&] { return Item(id) != nullptr && Item(other) != nullptr; }));
    // Without this check, the later one for a missing file would also pass if nothing had been
    // saved.
    ASSERT_TRUE(QFile::exists(files->PathOf(id)));

    // The end arrives by push alone. The double still lists the request as connected, so it is
    // this push and not a reload that removes it.
    QJsonObject ended = Connected(WaitingRequest(id, Now()));
    ended.insert(u"status"_qs, u"ended"_qs);
    Push(ended);
    ASSERT_TRUE(WaitUntil([&] { return Item(id) == nullptr; }));
    // Checked without waiting: the file must be gone by the time the item has left the list.
    EXPECT_FALSE(QFile::exists(files->PathOf(id))) << "gone with the request, not at the next reload";
    EXPECT_TRUE(QFile::exists(files->PathOf(other)));
}

TEST_F(SupportPanelTest, AnEndedRequestLeavesANoticeNamingIt)
{
    StartLive();
    const QUuid id = QUuid::createUuid();
    QJsonObject joined = Connected(WaitingRequest(id, Now()));
    Push(joined);
    ASSERT_TRUE(WaitUntil([&] { return Item(id) != nullptr; }));
    joined.insert(u"status"_qs, u"ended"_qs);
    joined.insert(u"endReason"_qs, u"Ended by the customer"_qs);
    Push(joined);
    ASSERT_TRUE(WaitUntil([&] { return Item(id) == nullptr; }));
    // The computer had joined, so the notice names the machine instead of the code, and the reason
    // loses its capital inside the sentence.
    EXPECT_EQ(panel->NoticeMessage(), u"Support session on POSTE-42 ended: ended by the customer."_qs);
    panel->DismissNoticeCommand()->execute();
    EXPECT_FALSE(panel->HasNotice());

    // A device session whose computer never answered, ended without a reason.
    const QUuid device = QUuid::createUuid();
    // The record has no agent, which puts the item in the connecting state that the notice below
    // depends on.
    Kestova::Testing::Await(panel->OpenDeviceSessionAsync(DeviceRecord(device)));
    ASSERT_TRUE(Item(device)->IsConnecting());
    QJsonObject session = DeviceSession(device, Now());
    // An explicit null takes out the agent of the fixture's record. With an agent present the
    // session would count as answered and the notice would be a different one.
    session.insert(u"agent"_qs, QJsonValue());
    session.insert(u"status"_qs, u"ended"_qs);
    Push(session);
    ASSERT_TRUE(WaitUntil([&] { return Item(device) == nullptr; }));
    // While connecting, an end without a reason still gives a notice, since the user is waiting
    // for an answer. No agent means no machine name, so the label "Permanent" stands where a code
    // would.
    EXPECT_EQ(panel->NoticeMessage(), u"Connection to code Permanent abandoned: the computer did not answer "
                                      u"(switched off, asleep or off the network)."_qs);

    // A code ending without a reason, not connecting: no notice.
    panel->SetNoticeMessage(QString());
    // The opposite case: nobody had joined and nobody was waiting for a computer, so a cancelled
    // code leaves silently. The notice was emptied first, so the one from the device session
    // cannot be mistaken for a new one.
    const QUuid code = QUuid::createUuid();
    QJsonObject waiting = WaitingRequest(code, Now());
    Push(waiting);
    ASSERT_TRUE(WaitUntil([&] { return Item(code) != nullptr; }));
    waiting.insert(u"status"_qs, u"cancelled"_qs);
    Push(waiting);
    ASSERT_TRUE(WaitUntil([&] { return Item(code) == nullptr; }));
    EXPECT_FALSE(panel->HasNotice());
}

TEST_F(SupportPanelTest, AnExpiredCodeLeavesTheListAtTheNextTick)
{
    StartLive();
    const QUuid id = QUuid::createUuid();
    // A validity of 125 seconds is shown as 2:05. Advancing the manual clock by 5 leaves 120,
    // shown as 2:00, and advancing it by 120 more reaches exactly 0, where the item leaves the
    // list.
    Push(WaitingRequest(id, Now(), 125));
    ASSERT_TRUE(WaitUntil([&] { return Item(id) != nullptr; }));
    EXPECT_EQ(Item(id)->RemainingLabel(), u"Expires in 2:05"_qs);
    // The ticks run inside Advance, so the label can be read right after it without waiting.
    time.Advance(5s);
    EXPECT_EQ(Item(id)->RemainingLabel(), u"Expires in 2:00"_qs) << "the panel ticks every second";

    // Both events write to the same vector, so the id is expected twice: once for the screen view
    // and once for the chat view.
    std::vector<QUuid> closed;
    auto s1 = panel->ScreenViewClosed.Subscribe([&](const QUuid& r) { closed.push_back(r); });
    auto s2 = panel->ChatViewClosed.Subscribe([&](const QUuid& r) { closed.push_back(r); });
    time.Advance(120s);
    EXPECT_EQ(Item(id), nullptr);
    EXPECT_EQ(closed, (std::vector<QUuid>{id, id}));
    EXPECT_EQ(panel->PendingCount(), 0);

    // The same id is accepted again after an expiry, unlike after Close, which bars the id for
    // good. An expiry handled as a closing would lose a request the server still considers open.
    Push(WaitingRequest(id, Now(), 300));
    ASSERT_TRUE(WaitUntil([&] { return Item(id) != nullptr; })) << "an expiry is no closing";
}

TEST_F(SupportPanelTest, SearchMatchesCodesMachinesAndAddressesIgnoringCaseAndBlanks)
{
    StartLive();
    const QUuid code = QUuid::createUuid(), joined = QUuid::createUuid();
    // One waiting code and one joined computer with control granted, so each counter below should
    // be 1. The joined request counts both as connected and as under control, but not as pending.
    Push(WaitingRequest(code, Now(), 600, u"11223344"_qs));
    Push(Connected(WaitingRequest(joined, Now(), 600, u"55667788"_qs), u"granted"_qs));
    ASSERT_TRUE(WaitUntil([&] { return panel->RequestCount() == 2; }));
    EXPECT_EQ(panel->PendingCount(), 1);
    EXPECT_EQ(panel->ConnectedCount(), 1);
    EXPECT_EQ(panel->ControlCount(), 1);

    struct Case {
        QString search;
        bool code, joined;
    };
    // Blanks around the text are cut, and a search of blanks alone shows everything. "2233" lies
    // inside 11223344 and matches with or without the blank, so a code can be typed as it is
    // displayed, in pairs. "203.0.113" finds the joined computer by the start of its address.
    const Case cases[] = {{u"  POSTE  "_qs, false, true}, {u"   "_qs, true, true},
                          {u"2233"_qs, true, false},      {u"22 33"_qs, true, false},
                          {u"203.0.113"_qs, false, true}, {u"zzz"_qs, false, false}};
    // Looks through the filtered rows and compares item pointers. Item() searches the panel's
    // whole list, so a request hidden by the search is still found there and is just missing from
    // the rows.
    const auto shown = [&](const QUuid& id) {
        const Tarnivex::Workspace::SupportRequestSearch& rows = *panel->ShownRequests();
        for (int i = 0; i < rows.Size(); ++i)
            if (rows.get(i) == Item(id))
                return true;
        return false;
    };
    for (const auto& c : cases) {
        panel->SetSearchText(c.search);
        EXPECT_EQ(shown(code), c.code) << c.search.toStdString();
        EXPECT_EQ(shown(joined), c.joined) << c.search.toStdString();
    }
}

TEST_F(SupportPanelTest, ChatMessagesReachTheirRequestsChatAndItsHistoryFollowsTheComputer)
{
    // Plain pointers to chats that the panel's items own, valid here because the request stays
    // listed until the end of the test.
    std::vector<Tarnivex::Workspace::PlainSupportChat*> chats;
    Build([&](Tarnivex::Workspace::SupportPanelServices& s) {
        // The factory records each chat before handing it over, which also lets the test check
        // that one request makes exactly one chat.
        s.CreateChat = [&](const Tarnivex::Workspace::SupportChatContext&) {
            auto chat = std::make_unique<Tarnivex::Workspace::PlainSupportChat>();
            chats.push_back(chat.get());
            return chat;
        };
    });
    StartLive();
    std::vector<Tarnivex::Workspace::ChatViewRequest> shown;
    std::vector<QUuid> reconnect;
    auto s1 = panel->ChatViewRequested.Subscribe(
        [&](const Tarnivex::Workspace::ChatViewRequest& r) { shown.push_back(r); });
    auto s2 =
        panel->ScreenViewReconnectRequested.Subscribe([&](const QUuid& id) { reconnect.push_back(id); });

    const QUuid id = QUuid::createUuid();
    QJsonObject record = Connected(WaitingRequest(id, Now()), u"granted"_qs);
    Store(record);
    Push(record);
    ASSERT_TRUE(WaitUntil([&] { return Item(id) != nullptr; }));
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0]->Title, u"Chat with POSTE-42 (marie)"_qs);
    EXPECT_TRUE(chats[0]->CanChat);

    // Each call gives the message a new id, so two messages cannot be taken for the same one.
    const auto message = [&](const QUuid& request) {
        return Arguments(QJsonObject{{u"id"_qs, IdText(QUuid::createUuid())},
                                     {u"requestId"_qs, IdText(request)},
                                     {u"author"_qs, u"client"_qs},
                                     {u"authorName"_qs, u"Marie"_qs},
                                     {u"text"_qs, u"Bonjour"_qs},
                                     {u"sentAt"_qs, u"2026-03-01T10:01:00Z"_qs}});
    };
    // The message for an unknown request goes first. When the second has arrived the first has
    // been handled too, so a size of 1 shows that it reached no chat.
    services.server.Hub().Invoke(u"ChatMessageReceived"_qs, message(QUuid::createUuid()));
    services.server.Hub().Invoke(u"ChatMessageReceived"_qs, message(id));
    ASSERT_TRUE(WaitUntil([&] { return chats[0]->Messages().size() == 1; }));

    // The agent restarts and comes back: the view reconnects and the history is sent again.
    const QString sync = RequestPath(id) + u"/chat/sync"_qs;
    // A copy, so that record keeps the state the agent comes back with and can be pushed again as
    // it is.
    QJsonObject restarting = record;
    restarting.insert(u"restarting"_qs, true);
    QJsonObject away = Agent(false);
    restarting.insert(u"agent"_qs, away);
    Push(restarting);
    // Pushed right after the restarting state, without waiting: the return is recognised by
    // comparing each update with the one before, so both have to be applied in order and neither
    // skipped.
    Push(record);
    ASSERT_TRUE(WaitUntil([&] { return services.server.CountRequests("POST", sync) == 1; }));
    EXPECT_EQ(reconnect, std::vector<QUuid>{id});
    // The history sent holds the single message received above; the one for the unknown request is
    // not in it.
    EXPECT_EQ(services.server.State().Chats.value(id).size(), 1);

    // So it is when the agent becomes a service. A refused sending is not shown (the next occasion sends
    // the history again) but is traced, not swallowed.
    Kestova::Testing::App::TraceCapture trace;
    // Set before the push that causes the sending, since the request leaves as soon as the panel
    // handles the update.
    services.server.FailNext(sync, 503);
    // The change of elevation alone causes a second sending. Agent, status and control are as in
    // the record pushed before.
    record.insert(u"elevation"_qs, u"installed"_qs);
    Push(record);
    ASSERT_TRUE(WaitUntil([&] { return services.server.CountRequests("POST", sync) == 2; }));
    // The POST is counted when it reaches the double, but the trace is written after the refusal
    // has come back, so it needs a wait of its own.
    ASSERT_TRUE(WaitUntil([&] {
        return trace.Lines().filter(u"Historique de la discussion non synchronisé : "_qs).size() == 1;
    }));
    EXPECT_TRUE(panel->ErrorMessage().isEmpty());

    // The two ways to ask for the chat view differ in the flag: a chat that needs attention asks
    // with false, and the user opening it asks with true, which lets the view take the focus.
    chats[0]->AttentionNeeded.Raise();
    panel->openChat(Item(id));
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], (Tarnivex::Workspace::ChatViewRequest{Item(id), false}));
    EXPECT_EQ(shown[1], (Tarnivex::Workspace::ChatViewRequest{Item(id), true}));
}

TEST_F(SupportPanelTest, DevicePushesReachTheDevicesSectionUntilTheDisposal)
{
    std::vector<QString> devices;
    int tabs = 0, access = 0;
    // Replaces the fixture's device callbacks with recorders. The two coroutines finish without
    // suspending, so a counter has already risen when the call returns.
    Build([&](Tarnivex::Workspace::SupportPanelServices& s) {
        s.Devices.Apply = [&](const Tarnivex::Contracts::DeviceDto& device) {
            devices.push_back(device.Name());
        };
        s.Devices.ReloadTabsAsync = [&]() -> QCoro::Task<void> {
            ++tabs;
            co_return;
        };
        s.Devices.AccessChangedAsync = [&]() -> QCoro::Task<void> {
            ++access;
            co_return;
        };
    });
    StartLive();
    // Going live makes two passes, each reloading the tabs. The later checks are relative to this
    // figure, so that a tab reload caused by the hub can be told from those of the start.
    const int tabsAfterStart = tabs;
    EXPECT_EQ(tabsAfterStart, 2) << "every reload pass reloads the tabs";
    auto& hubDouble = services.server.Hub();
    const QJsonObject device{{u"id"_qs, IdText(QUuid::createUuid())},
                             {u"name"_qs, u"Accueil"_qs},
                             {u"machineName"_qs, u"PC-ACCUEIL"_qs},
                             {u"operatingSystem"_qs, u"Windows 11"_qs},
                             {u"isOnline"_qs, true},
                             {u"enrolledAt"_qs, u"2026-01-05T09:00:00Z"_qs},
                             {u"enrolledByName"_qs, u"Claire Martin"_qs},
                             {u"isRevoked"_qs, false}};
    // Each hub event has its own callback: the device is applied, the tabs reload once and the
    // access change is reported once. The last two carry no arguments, hence the empty arrays.
    hubDouble.Invoke(u"DeviceUpdated"_qs, Arguments(device));
    hubDouble.Invoke(u"DeviceTabsChanged"_qs, QByteArray("[]"));
    hubDouble.Invoke(u"DeviceAccessChanged"_qs, QByteArray("[]"));
    ASSERT_TRUE(WaitUntil([&] { return !devices.empty() && tabs == tabsAfterStart + 1 && access == 1; }));
    EXPECT_EQ(devices, std::vector<QString>{u"Accueil"_qs});

    // Posted before the disposal, run after it: nothing reaches the devices.
    hub->DeviceUpdated.Raise(Tarnivex::Contracts::DeviceDto(
        QUuid::createUuid(), u"Atelier"_qs, u"PC-ATELIER"_qs, u"Windows 10"_qs, {}, false, std::nullopt,
        *Tarnivex::Contracts::DateTimeOffset::FromParts(2026, 1, 5, 9, 0, 0, 0, 0), std::nullopt,
        u"Claire"_qs, false, std::nullopt, {}));
    hub->DeviceTabsChanged.Raise();
    panel->Dispose();
    DrainEvents();
    // Still the one device and the one tab reload from before the disposal, though both events
    // were already queued when the panel was disposed.
    EXPECT_EQ(devices.size(), 1u);
    EXPECT_EQ(tabs, tabsAfterStart + 1);
}

TEST_F(SupportPanelTest, AReloadCutOffMidAnswerLeavesTheListAsItWas)
{
    const QUuid kept = QUuid::createUuid();
    Store(WaitingRequest(kept, Now()));
    StartLive();
    // The server now has no requests, so a complete answer would close the kept item. It stays
    // just because the answer is cut off, which has to count as a failure and not as a short or
    // empty list.
    services.server.State().SupportRequests.clear();
    services.server.MisbehaveNext(RequestsPath(), Tarnivex::ServerDouble::Fault::Partial);
    Kestova::Testing::Await(panel->ResynchronizeAsync());
    // An answer cut off midway is described with the same sentence as a refusal with status 503.
    EXPECT_EQ(panel->ErrorMessage(), u"The server is temporarily unavailable. Try again in a moment."_qs);
    EXPECT_NE(Item(kept), nullptr) << "half a list closes nothing";
    // The flag has to fall after a failure too. If it stayed up, later calls would be taken for
    // calls during a reload and return at once, and the list would no longer be refreshed.
    EXPECT_FALSE(panel->IsResynchronizing());
}
