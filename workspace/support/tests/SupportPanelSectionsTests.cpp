// The panel with the sections it is composed with: its devices section, whose computer rows open device
// sessions in the panel, and each request's chat session; against the server double and its hub.
#include "SupportPanelFixture.h"

#include "workspace/chat/ChatSessionViewModel.h"
#include "workspace/chat/ScreenViewChat.h"
#include "workspace/devices/DeviceItemViewModel.h"
#include "workspace/devices/DevicesViewModel.h"

#include "AwaitTask.h"

namespace Kestova::Testing::Workspace {
namespace {

using Tarnivex::Workspace::ChatSessionViewModel;
using Tarnivex::Workspace::ChatViewRequest;
using Tarnivex::Workspace::ScreenViewRequest;

// A computer as the server double lists it: online and not revoked, with POSTE-42 as the machine
// name that the screen title later shows.
QJsonObject Computer(const QUuid& id)
{
    return {{u"id"_qs, IdText(id)},
            {u"name"_qs, u"Accueil"_qs},
            {u"machineName"_qs, u"POSTE-42"_qs},
            {u"operatingSystem"_qs, u"Windows 11"_qs},
            {u"agentVersion"_qs, u"3.4.1"_qs},
            {u"isOnline"_qs, true},
            {u"lastSeenAt"_qs, u"2026-03-01T10:00:00Z"_qs},
            {u"enrolledAt"_qs, u"2026-01-05T09:00:00Z"_qs},
            {u"enrolledByName"_qs, u"Claire Martin"_qs},
            {u"isRevoked"_qs, false}};
}

class SupportPanelSectionsTest : public SupportPanelTest {
protected:
    // Empties the device callbacks, after which the panel is expected to have a devices section of
    // its own, as the first test checks before using it.
    void BuildWithSections()
    {
        Build([this](Tarnivex::Workspace::SupportPanelServices& s) {
            s.Profile = services.Profile(0);
            s.Devices = {};
        });
    }

    // The record the double keeps for a request.
    QJsonObject Stored(const QUuid& id)
    {
        // The search compares ids as text in the form IdText writes. An unknown id gives an empty
        // object, so a caller that edits the result needs a request the double already holds.
        for (const QJsonObject& r : services.server.State().SupportRequests)
            if (r.value(u"id").toString() == IdText(id))
                return r;
        return {};
    }
};

TEST_F(SupportPanelSectionsTest, AComputerConnectedFromTheDevicesSectionOpensAsADeviceSessionOfThePanel)
{
    const QUuid computer = QUuid::createUuid();
    // Set before the panel goes live, because the section is loaded along with the panel and no
    // later push announces this computer.
    services.server.State().Devices = {Computer(computer)};
    BuildWithSections();
    Tarnivex::Workspace::DevicesViewModel* devices = panel->Devices();
    ASSERT_NE(devices, nullptr);
    // The property read by name has to give the same object as the C++ accessor.
    EXPECT_EQ(panel->property("devices").value<QObject*>(), devices);
    int started = 0;
    std::vector<ScreenViewRequest> screens;
    auto s1 = panel->DeviceSessionStarted.Subscribe([&] { ++started; });
    auto s2 = panel->ScreenViewRequested.Subscribe([&](const ScreenViewRequest& r) { screens.push_back(r); });
    StartLive();
    ASSERT_TRUE(WaitUntil([&] { return devices->Find(computer) != nullptr; })) << "loaded with the panel";

    // Awaiting the command means the request has been created and listed when it returns, so the
    // checks that follow need no waiting.
    Kestova::Testing::Await(devices->ConnectCommand()->RunAsync(devices->Find(computer)));
    EXPECT_FALSE(devices->HasError()) << devices->ErrorMessage().toStdString();
    ASSERT_EQ(services.server.State().SupportRequests.size(), 1);
    // The double creates the request and picks its id, so the test reads the id back from the
    // double's single record.
    const QUuid id = QUuid::fromString(services.server.State().SupportRequests[0].value(u"id").toString());
    Tarnivex::Workspace::SupportRequestItemViewModel* item = Item(id);
    ASSERT_NE(item, nullptr) << "the answer of the connect call is listed at once";
    EXPECT_TRUE(item->IsDeviceSession());
    EXPECT_TRUE(item->IsConnecting());
    EXPECT_TRUE(panel->HasDeviceSessions());
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(screens.empty()) << "the computer has not answered yet";

    // The computer's agent answers with control granted: the screen opens, as a device session's (control
    // newly granted and the session waiting for its screen may both ask in one update; the host shows the
    // view already open for the same request).
    QJsonObject answered = Stored(id);
    // The answer is built on the record the double made for the connect call, so the fields that
    // tie it to the computer remain. Status, agent and control change together, as one update.
    answered.insert(u"status"_qs, u"agent_connected"_qs);
    answered.insert(u"agent"_qs, Agent(true));
    answered.insert(u"control"_qs, u"granted"_qs);
    // Stored before it is pushed, so a reload that happens in between gives the same state as the
    // push and cannot undo it.
    Store(answered);
    Push(answered);
    ASSERT_TRUE(WaitUntil([&] { return !screens.empty(); }));
    // One or two requests may have arrived, so each is checked for its id while the details are
    // read from the first.
    for (const ScreenViewRequest& screen : screens)
        EXPECT_EQ(screen.RequestId, id);
    EXPECT_EQ(screens[0].Title, QString::fromUtf8("Screen of POSTE-42 — permanent access"));
    EXPECT_TRUE(screens[0].EndWhenClosed) << "a device session ends when its view closes";
    EXPECT_FALSE(item->IsConnecting());
    // The view receives a chat wrapper rather than the session itself, so the cast comes first and
    // the sessions are then compared by address.
    const auto* chat = qobject_cast<const Tarnivex::Workspace::ScreenViewChat*>(screens[0].Chat.get());
    ASSERT_NE(chat, nullptr) << "the view reaches the request's own chat";
    EXPECT_EQ(chat->Session(), item->Chat().ViewModel());
}

TEST_F(SupportPanelSectionsTest, ARequestsItemExposesItsChatSessionWhichTheHubsMessagesReach)
{
    BuildWithSections();
    StartLive();
    std::vector<ChatViewRequest> shown;
    auto s1 = panel->ChatViewRequested.Subscribe([&](const ChatViewRequest& r) { shown.push_back(r); });
    const QUuid id = QUuid::createUuid();
    // An agent that has joined with control granted is what the later checks of CanChat and
    // HasConsent start from.
    const QJsonObject record = Connected(WaitingRequest(id, Now()), u"granted"_qs);
    Store(record);
    Push(record);
    ASSERT_TRUE(WaitUntil([&] { return Item(id) != nullptr; }));
    // Read through the property, so the test also covers the type under which the item exposes its
    // chat.
    auto* chat = Item(id)->property("chat").value<ChatSessionViewModel*>();
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->RequestId(), id);
    EXPECT_EQ(chat->Title(), u"Chat with POSTE-42 (marie)"_qs) << "the item titles its chat";
    EXPECT_TRUE(chat->CanChat());
    EXPECT_TRUE(chat->HasConsent());

    // The message finds its chat through requestId; its own id is new and unrelated to the
    // request's.
    const QJsonObject message{{u"id"_qs, IdText(QUuid::createUuid())},
                              {u"requestId"_qs, IdText(id)},
                              {u"author"_qs, u"client"_qs},
                              {u"authorName"_qs, u"Marie"_qs},
                              {u"text"_qs, u"Bonjour"_qs},
                              {u"sentAt"_qs, u"2026-03-01T10:01:00Z"_qs}};
    ASSERT_EQ(services.server.Hub().Invoke(u"ChatMessageReceived"_qs, Arguments(message)), 1);
    ASSERT_TRUE(WaitUntil([&] { return chat->Messages().size() == 1; }));
    EXPECT_EQ(chat->Messages()[0].Text(), u"Bonjour"_qs);
    // The message comes from the client and no view shows the chat, so it counts as unread.
    EXPECT_EQ(chat->Unread(), 1);
    // No view shows the chat: it asks for one, without taking the focus.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], (ChatViewRequest{Item(id), false}));
    // The item's own chat keeps the message as well as the session that displays it.
    EXPECT_EQ(Item(id)->Chat().Messages().size(), 1u) << "what the panel sends again after a restart";
}

} // namespace
} // namespace Kestova::Testing::Workspace
