// The workspace's connection on the real hub client against the server double's hub: the first connection,
// the pushes handed on the UI thread, the reload every connection brings, and what the disposal stops.
#include "SupportPanelFixture.h"

#include "workspace/support/WorkspaceConnection.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <memory>
#include <thread>
#include <vector>

using namespace Kestova::Testing::Workspace;
using Kestova::Testing::DrainEvents;
using Kestova::Testing::WaitUntil;
using Tarnivex::Workspace::WorkspaceConnection;

namespace {

// Fixture for a live connection against the server double. Every handler captures `this`, so the
// destructor has to cut the handlers and the connection off before the members they write to go
// away.
class WorkspaceConnectionHubTest : public SupportPanelTest {
protected:
    void Connect()
    {
        // The endpoint comes from the double's own origin, so the real client talks to the hub
        // that the tests drive through `services.server`.
        auto client = std::make_unique<Tarnivex::Server::TechnicianHubClient>(
            Tarnivex::Server::ServerEndpoint::Parse(services.server.Origin()), services.client,
            services.tokens);
        // Read before the move below empties `client`. A test uses this pointer to raise the
        // client's signals itself.
        hub = client.get();
        connection = std::make_unique<WorkspaceConnection>(std::move(client));
        connection->AddReloadStep([this]() -> QCoro::Task<void> {
            ++reloads;
            co_return;
        });
        subscriptions.push_back(connection->RequestUpdated.Subscribe(
            [this](const Tarnivex::Contracts::SupportRequestDto& r) { Heard(r.Id()); }));
        subscriptions.push_back(
            connection->TransferWithdrawn.Subscribe([this](const QUuid& id) { Heard(id); }));
    }

    // Both kinds of push land in one list, so a test can check their order relative to each other
    // as well as their ids.
    void Heard(const QUuid& id)
    {
        heard.push_back(id);
        // Sticky: a single call on another thread turns the flag false, and no later call can set
        // it back.
        onUiThread = onUiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    }

    ~WorkspaceConnectionHubTest() override
    {
        // The subscriptions go first, so that nothing reaches `Heard` while the connection is
        // taken down.
        subscriptions.clear();
        // Null when `Connect` was never called or threw before creating the connection.
        if (connection) {
            connection->Dispose();
            // The connection object is kept until the double counts no client, or the wait gives
            // up.
            WaitUntil([this] { return services.server.Hub().ConnectedCount() == 0; });
            connection.reset();
        }
        // Runs what is still queued while the fixture's members exist.
        DrainEvents();
    }

    std::unique_ptr<WorkspaceConnection> connection;
    std::vector<Tarnivex::Core::Subscription> subscriptions;
    std::vector<QUuid> heard;
    bool onUiThread = true;
    int reloads = 0;
};

} // namespace

TEST_F(WorkspaceConnectionHubTest, PushesReachTheSubscribersOnTheUiThreadUntilTheDisposal)
{
    Connect();
    EXPECT_EQ(connection->ChipLabel(), u"Connecting to the server…"_qs);
    connection->Start();
    // Waiting also for the reload to finish leaves `reloads` settled before it is compared further
    // down.
    ASSERT_TRUE(WaitUntil([&] { return connection->IsLive() && reloads >= 1 && !connection->IsReloading(); }))
        << "the connection brings a reload";
    EXPECT_EQ(connection->ChipLabel(), u"Server: connected"_qs);

    const QUuid pushed = QUuid::createUuid(), withdrawn = QUuid::createUuid();
    ASSERT_EQ(
        services.server.Hub().Invoke(u"SupportRequestUpdated"_qs, Arguments(WaitingRequest(pushed, Now()))),
        1);
    ASSERT_EQ(services.server.Hub().Invoke(
                  u"SupportTransferWithdrawn"_qs,
                  QJsonDocument(QJsonArray{IdText(withdrawn)}).toJson(QJsonDocument::Compact)),
              1);
    ASSERT_TRUE(WaitUntil([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard, (std::vector<QUuid>{pushed, withdrawn}));
    EXPECT_TRUE(onUiThread);

    // Raised by the hub before the disposal, handed to nobody after it; the state still follows.
    const int before = reloads;
    const auto created = *Tarnivex::Contracts::DateTimeOffset::FromParts(2026, 3, 1, 10, 0, 0, 0, 0);
    const Tarnivex::Contracts::SupportRequestDto late(QUuid::createUuid(), u"87654321"_qs, u"waiting"_qs,
                                                      created, created, 600, std::nullopt, QString(),
                                                      std::nullopt);
    // Raising on another thread and joining it blocks the UI thread without running its event
    // loop. Whatever was queued for that thread is therefore still pending when `Dispose` runs,
    // and `DrainEvents` delivers it only afterwards. Draining before the disposal would test
    // nothing.
    std::thread([&] {
        hub->SupportRequestUpdated.Raise(late);
        hub->Resynchronize.Raise();
        hub->ConnectionChanged.Raise(false);
    }).join();
    connection->Dispose();
    DrainEvents();
    // Still the two pushes from before: `late` was not handed on.
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_EQ(reloads, before);
    EXPECT_FALSE(connection->IsLive());
    // The label says reconnecting, not connecting, because this connection was live earlier in the
    // test.
    EXPECT_EQ(connection->ChipLabel(), u"Server: reconnecting…"_qs);
}
