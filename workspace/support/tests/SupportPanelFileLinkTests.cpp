// The support panel with the real file link of a request whose computer is the agent double: the link's
// engine and voice link reach the item's chat session, and are taken back when the computer goes away.
#include "AgentDoubleProcess.h"
#include "SupportPanelFixture.h"

#include "session/FileLink.h"
#include "transport/files/PartialReceipts.h"
#include "workspace/chat/ChatSessionViewModel.h"

namespace Kestova::Testing::Workspace {
namespace {

using namespace std::chrono_literals;

TEST_F(SupportPanelTest, ARequestsFileLinkLendsItsEngineAndVoiceToTheItemsChatUntilTheComputerGoes)
{
    Kestova::Testing::Session::AgentDouble agent;
    ASSERT_FALSE(agent.Origin().isEmpty()) << "the agent double did not start";
    services.server.State().AgentOrigin = agent.Origin();
    Build([this](Tarnivex::Workspace::SupportPanelServices& s) {
        s.Profile = services.Profile(0);
        s.Devices = {};
        s.CreateFileLink = [this](QUuid id,
                                  std::shared_ptr<Tarnivex::Transport::Files::PartialReceipts> kept) {
            return std::make_shared<Tarnivex::Session::FileLink>(services.api, id, std::move(kept));
        };
    });
    StartLive();
    const QUuid id = QUuid::createUuid();
    const QJsonObject record = Connected(WaitingRequest(id, Now()), u"granted"_qs);
    Store(record);
    Push(record);
    ASSERT_TRUE(WaitUntil([&] { return Item(id) != nullptr; }));
    Tarnivex::Workspace::ChatSessionViewModel* chat = Item(id)->ChatSession();
    ASSERT_NE(chat, nullptr);

    ASSERT_TRUE(WaitUntil([&] { return chat->FileLinkEngine() && chat->HasVoice(); }, 60s)) << "no open link";
    EXPECT_EQ(chat->AttachedEngine(), chat->FileLinkEngine());
    EXPECT_EQ(chat->Files(), chat->FileLinkEngine()) << "control granted: the customer's files are offered";
    EXPECT_TRUE(chat->CanSendFiles());

    // The computer goes away: the panel closes the link, which takes its engine and voice link back.
    QJsonObject away = record;
    away.insert(u"agent"_qs, Agent(false));
    Store(away);
    Push(away);
    ASSERT_TRUE(WaitUntil([&] { return !chat->FileLinkEngine() && !chat->HasVoice(); }, 60s));
    EXPECT_EQ(chat->AttachedEngine(), nullptr);
    EXPECT_FALSE(chat->CanSendFiles());
}

} // namespace
} // namespace Kestova::Testing::Workspace
