// The per-request links on their own: real file links (against the server double, which has no agent to
// connect them to, so each keeps trying on the test's clock), and a history store and a history sender that
// record what they are asked.

#include "SupportRecords.h"

#include "workspace/support/PlainSupportChat.h"
#include "workspace/support/SupportRequestItemViewModel.h"
#include "workspace/support/SupportRequestLinks.h"

#include "server/storage/IChatHistoryStore.h"
#include "session/FileLink.h"
#include "transport/files/PartialReceipts.h"

#include "contracts/AppJsonContext.h"

#include "EventLoop.h"
#include "ManualTimeSource.h"
#include "ServerDoubleFixture.h"
#include "WaitUntil.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Kestova::Testing;
using namespace Kestova::Testing::Workspace;
using Tarnivex::Contracts::SupportRequestDto;
using Tarnivex::Session::FileLink;
using Tarnivex::Transport::Files::PartialReceipts;
using Tarnivex::Workspace::PlainSupportChat;
using Tarnivex::Workspace::SupportChat;
using Tarnivex::Workspace::SupportRequestItemViewModel;
using Tarnivex::Workspace::SupportRequestLinks;

namespace {

// Records go through the application's own JSON reader, so a test states a request as JSON fields
// and gets the type the view models take. The result is dereferenced at once, so the record must
// be one that the reader accepts.
SupportRequestDto Dto(const QJsonObject& record)
{
    return *Tarnivex::Contracts::AppJsonContext::Read<SupportRequestDto>(
        QJsonDocument(record).toJson(QJsonDocument::Compact));
}

// Works on its own copy, so one base record can serve several cases: With(online, "invitedBy",
// "Claire") leaves `online` without a host. A field that is already there is replaced, which is
// how the cases below exchange ids and states.
QJsonObject With(QJsonObject record, const QString& field, const QJsonValue& value)
{
    record.insert(field, value);
    return record;
}

// Keeps every history it is given; an empty one deletes.
class RecordingHistoryStore final : public Tarnivex::Server::IChatHistoryStore {
public:
    std::vector<Tarnivex::Contracts::ChatMessageDto> Load(const QUuid&) override { return {}; }
    void Save(const QUuid& requestId,
              const std::vector<Tarnivex::Contracts::ChatMessageDto>& messages) override
    {
        // Noted before the failure is thrown, so a save that fails is still counted. Only the
        // number of messages is kept, and 0 stands for a deletion.
        saved.push_back({requestId, messages.size()});
        if (failing)
            throw std::runtime_error("disk full");
    }
    void DeleteAllExcept(const QSet<QUuid>&) override {}

    std::vector<std::pair<QUuid, std::size_t>> saved;
    bool failing = false;
};

class SupportRequestLinksTest : public ::testing::Test {
protected:
    SupportRequestLinksTest()
    {
        services.SignIn();
        Tarnivex::Workspace::SupportRequestLinksServices s;
        // The links get the only lasting owner of each file link, because the test notes it as a
        // weak pointer. Keeping a shared pointer here would stop every link from expiring and make
        // the waits for closing time out.
        s.CreateFileLink = [this](QUuid id, std::shared_ptr<PartialReceipts> receipts) {
            auto link = std::make_shared<FileLink>(services.api, id, receipts, time);
            opened.push_back({id, link, receipts});
            return link;
        };
        // Nothing in this coroutine awaits, so the entry is in `sent` by the time the update that
        // caused it returns. The tests rely on that and read `sent` without waiting.
        s.SendHistory = [this](QUuid id, auto messages, std::stop_token) -> QCoro::Task<void> {
            sent.push_back({id, messages->size()});
            co_return;
        };
        s.ChatHistory = store;
        // The rows are searched at each call, so a request added after the links were built is
        // found too. An id without a row gives null.
        s.ChatOf = [this](const QUuid& id) -> SupportChat* {
            for (auto& item : items)
                if (item->Id() == id)
                    return &item->Chat();
            return nullptr;
        };
        s.Stop = stop.get_token();
        links = std::make_unique<SupportRequestLinks>(std::move(s));
    }

    ~SupportRequestLinksTest() override
    {
        // Released by hand, ahead of the members' own destruction, because the file links finish
        // closing on the event loop and still use the API and the clock while they do. The wait
        // that follows needs both alive.
        links.reset();
        // Every link disposed before the server goes.
        WaitUntil([this] { return AllClosed(); });
        // Runs what the closings left in the queue while the fixture's members still exist.
        DrainEvents();
    }

    SupportRequestItemViewModel& Item(const QJsonObject& record)
    {
        // Each item has its own allocation, so the reference handed out stays valid when later
        // calls make the vector grow.
        items.push_back(std::make_unique<SupportRequestItemViewModel>(
            Dto(record), std::make_unique<PlainSupportChat>(), time));
        return *items.back();
    }

    // The customer wrote in the request's chat.
    static void Say(SupportRequestItemViewModel& item)
    {
        item.Chat().Receive(Tarnivex::Contracts::ChatMessageDto(
            QUuid::createUuid(), item.Id(), u"client"_qs, u"Marie"_qs, u"Bonjour"_qs,
            Tarnivex::Contracts::DateTimeOffset::FromQDateTime(QDateTime::currentDateTimeUtc())));
    }

    // Merges a newer record as the panel does.
    void Update(SupportRequestItemViewModel& item, const QJsonObject& record)
    {
        // Must be taken before the item is updated, since the update overwrites the state it
        // captures. The links decide by comparing this earlier state with the item's new one.
        const SupportRequestLinks::Before before = SupportRequestLinks::Before::Of(&item);
        item.Update(Dto(record));
        links->Updated(item, before);
    }

    bool Closed(std::size_t link) const { return opened.at(link).link.expired(); }
    // True when no link was ever opened, so tests that open none do not wait in the destructor.
    bool AllClosed() const
    {
        return std::all_of(opened.begin(), opened.end(), [](const Opened& o) { return o.link.expired(); });
    }

    struct Opened {
        QUuid id;
        std::weak_ptr<FileLink> link;
        // Held strongly, unlike the link, so the receipts of a closed link can still be compared
        // with those given to its successor.
        std::shared_ptr<PartialReceipts> receipts;
    };

    ManualTimeSource time;
    DoubleServices services;
    std::stop_source stop;
    std::shared_ptr<RecordingHistoryStore> store = std::make_shared<RecordingHistoryStore>();
    std::vector<Opened> opened;
    std::vector<std::pair<QUuid, std::size_t>> sent;
    std::vector<std::unique_ptr<SupportRequestItemViewModel>> items;
    std::unique_ptr<SupportRequestLinks> links;
};

} // namespace

TEST_F(SupportRequestLinksTest, AFileLinkIsOpenedOnlyWhileTheAgentIsOnlineAndNeverForAGuest)
{
    const QDateTime created = QDateTime::currentDateTimeUtc();
    struct Case {
        const char* name;
        QJsonObject record;
        bool wanted;
    };
    const QJsonObject online = Connected(WaitingRequest(QUuid::createUuid(), created), u"granted"_qs);
    // Neither the status nor an online agent is enough by itself: a connected status without an
    // agent opens nothing, and an online agent opens nothing for a guest. The last case shows that
    // an empty host name still marks a guest; treating it like an absent field would open a link.
    const Case cases[] = {
        {"waiting code", WaitingRequest(QUuid::createUuid(), created), false},
        {"agent online", online, true},
        {"agent offline", Connected(WaitingRequest(QUuid::createUuid(), created), {}, false), false},
        {"connected without an agent",
         With(WaitingRequest(QUuid::createUuid(), created), u"status"_qs, u"agent_connected"_qs), false},
        {"guest", With(online, u"invitedBy"_qs, u"Claire"_qs), false},
        {"guest of a host without a name", With(online, u"invitedBy"_qs, u""_qs), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh id for each case, because several records derive from the same `online` one and
        // a link left by an earlier case would otherwise answer for this one.
        const QJsonObject record = With(c.record, u"id"_qs, IdText(QUuid::createUuid()));
        SupportRequestItemViewModel& item = Item(record);
        // `opened` grows over the whole loop, so the case is judged by the difference: one call of
        // the factory when a link is wanted, none otherwise.
        const std::size_t before = opened.size();
        links->UpdateFileLink(item);
        EXPECT_EQ(links->HasFileLink(item.Id()), c.wanted);
        EXPECT_EQ(opened.size() - before, c.wanted ? 1U : 0U);
    }
}

TEST_F(SupportRequestLinksTest, ALinkLostWithItsAgentComesBackWithTheSameReceiptsAndGoesAtClose)
{
    const QUuid id = QUuid::createUuid();
    const QJsonObject online = Connected(WaitingRequest(id, QDateTime::currentDateTimeUtc()), u"granted"_qs);
    SupportRequestItemViewModel& item = Item(online);
    links->UpdateFileLink(item);
    // The same online record once more: the request already has its link, so the factory must not
    // be called again.
    Update(item, online);
    ASSERT_EQ(opened.size(), 1U) << "one link per request";

    Update(item, Connected(WaitingRequest(id, QDateTime::currentDateTimeUtc()), u"granted"_qs, false));
    // The link is forgotten at once, but its disposal ends later on the event loop, hence a direct
    // check here and a wait for the expiry.
    EXPECT_FALSE(links->HasFileLink(id));
    ASSERT_TRUE(WaitUntil([this] { return Closed(0); })) << "the offline agent's link is disposed";

    Update(item, online);
    ASSERT_EQ(opened.size(), 2U);
    // Compares the pointers, not the contents: the second link must get the very object the first
    // one used, or what was already received would be unknown to it.
    EXPECT_EQ(opened[1].receipts, opened[0].receipts) << "partial downloads resume on the new link";

    links->Close(id);
    EXPECT_FALSE(links->HasFileLink(id));
    EXPECT_TRUE(WaitUntil([this] { return Closed(1); }));
    ASSERT_EQ(store->saved.size(), 1U);
    // Closing saves an empty history under the request's id, which the store takes as a deletion;
    // hence the expected size of 0.
    EXPECT_EQ(store->saved[0], std::make_pair(id, std::size_t{0})) << "the stored conversation is deleted";

    // A store that cannot delete leaves the closing done; the next reload's sweep takes the file.
    store->failing = true;
    const QUuid other = QUuid::createUuid();
    SupportRequestItemViewModel& second =
        Item(Connected(WaitingRequest(other, QDateTime::currentDateTimeUtc()), u"granted"_qs));
    links->UpdateFileLink(second);
    EXPECT_NO_THROW(links->Close(other));
    EXPECT_FALSE(links->HasFileLink(other));

    links->Dispose();
    // This same record opened a link earlier in the test, so its doing nothing now is due to the
    // disposal alone.
    Update(item, online);
    EXPECT_FALSE(links->HasFileLink(id)) << "nothing opens after the disposal";
    EXPECT_TRUE(WaitUntil([this] { return AllClosed(); }));
}

TEST_F(SupportRequestLinksTest, TheConversationIsSentAgainWhenTheAgentBecomesAServiceOrIsBackFromARestart)
{
    const QDateTime created = QDateTime::currentDateTimeUtc();
    const QJsonObject online = Connected(WaitingRequest(QUuid::createUuid(), created), u"granted"_qs);
    const QJsonObject installed = With(online, u"elevation"_qs, u"installed"_qs);
    const QJsonObject restarting =
        With(Connected(WaitingRequest(QUuid::createUuid(), created), u"granted"_qs, false), u"restarting"_qs,
             true);
    const QJsonObject offline = Connected(WaitingRequest(QUuid::createUuid(), created), u"granted"_qs, false);
    struct Case {
        const char* name;
        QJsonObject before;
        QJsonObject after;
        bool withMessages;
        bool sent;
    };
    // What counts is the change, not the state reached: online to installed sends, installed to
    // installed does not. Coming back online sends only if the earlier record said that the agent
    // was restarting. A guest's console sends nothing, and neither does an empty conversation.
    const Case cases[] = {
        {"installed now", online, installed, true, true},
        {"installed before", installed, installed, true, false},
        {"back from a restart", restarting, online, true, true},
        {"back online without a restart", offline, online, true, false},
        {"a guest's request installed now", With(online, u"invitedBy"_qs, u"Claire"_qs),
         With(installed, u"invitedBy"_qs, u"Claire"_qs), true, false},
        {"nothing said yet", online, installed, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both records get this one id, so the second is a newer state of the same request
        // although the two were built with different ids.
        const QString id = IdText(QUuid::createUuid());
        SupportRequestItemViewModel& item = Item(With(c.before, u"id"_qs, id));
        if (c.withMessages)
            Say(item);
        sent.clear();
        Update(item, With(c.after, u"id"_qs, id));
        ASSERT_EQ(sent.size(), c.sent ? 1U : 0U);
        if (c.sent)
            EXPECT_EQ(sent[0], std::make_pair(item.Id(), std::size_t{1}));
    }

    // A request seen for the first time sends nothing, whatever its state.
    sent.clear();
    SupportRequestItemViewModel& fresh = Item(With(installed, u"id"_qs, IdText(QUuid::createUuid())));
    Say(fresh);
    // With no earlier item there is nothing to compare with. The request is installed and has a
    // message, so a rule that looked only at the current state would send here.
    links->Updated(fresh, SupportRequestLinks::Before::Of(nullptr));
    EXPECT_TRUE(sent.empty());
}
