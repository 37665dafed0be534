// The workspace's connection without a hub: its coalesced reloads and the state its status chip shows.
#include "workspace/support/WorkspaceConnection.h"

#include "core/AsyncLatch.h"
#include "server/hubclient/TechnicianHubClient.h"

#include "AwaitTask.h"

#include <QSignalSpy>

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using Tarnivex::Workspace::WorkspaceConnection;

namespace {

// A connection whose reload runs "list" then "devices"; the first list waits for `gate`.
struct Reloads {
    // The steps capture `this`, so the object must stay where it was built.
    Reloads()
    {
        connection.AddReloadStep([this]() -> QCoro::Task<void> {
            ran.emplace_back("list");
            // The name is logged before the check, so the size is 1 only in the very first step.
            // The "list" of a second full run is the third entry and passes without waiting.
            if (ran.size() == 1)
                co_await gate.WaitAsync();
            // Thrown after the name was logged, so a failed step still shows in `ran`.
            if (failing)
                throw std::runtime_error("unavailable");
        });
        connection.AddReloadStep([this]() -> QCoro::Task<void> {
            ran.emplace_back("devices");
            co_return;
        });
    }

    WorkspaceConnection connection{nullptr};
    Tarnivex::Core::AsyncLatch gate;
    std::vector<std::string> ran;
    bool failing = false;
};

} // namespace

// The first run is held at the gate while two more calls arrive. They merge into one further run,
// which gives four entries in `ran`; a run for each call would give six.
TEST(WorkspaceConnection, ReloadsAskedWhileOneRunsGiveExactlyOneMoreRunOfEveryStepInOrder)
{
    Reloads r;
    // The task runs up to the gate without being awaited, which is why the reload already counts
    // as running on the next line.
    auto running = r.connection.ReloadAsync();
    EXPECT_TRUE(r.connection.IsReloading());
    auto second = r.connection.ReloadAsync();
    auto third = r.connection.ReloadAsync();
    // Ready here means only that the request was noted; the run it asked for has not started.
    EXPECT_TRUE(second.isReady()) << "a call during a reload returns at once";
    EXPECT_TRUE(third.isReady());
    r.gate.Set();
    Kestova::Testing::Await(std::move(running));
    EXPECT_EQ(r.ran, (std::vector<std::string>{"list", "devices", "list", "devices"}));
    EXPECT_FALSE(r.connection.IsReloading());
}

TEST(WorkspaceConnection, AFailingStepEndsItsRunQuietlyAndTheNextReloadRunsAgain)
{
    Reloads r;
    // Opened beforehand, so the first "list" goes straight on to the failure instead of waiting.
    r.gate.Set();
    r.failing = true;
    Kestova::Testing::Await(r.connection.ReloadAsync());
    EXPECT_EQ(r.ran, std::vector<std::string>{"list"}) << "the steps after the failure wait for the next run";
    EXPECT_FALSE(r.connection.IsReloading());
    r.failing = false;
    Kestova::Testing::Await(r.connection.ReloadAsync());
    // `ran` is never cleared: the first "list" is from the failed run, the other two entries from
    // the complete one.
    EXPECT_EQ(r.ran, (std::vector<std::string>{"list", "list", "devices"}));
}

TEST(WorkspaceConnection, TheDisposalEndsARunningReloadAfterItsStepAndStartsNoOther)
{
    Reloads r;
    auto running = r.connection.ReloadAsync();
    // Asks for a further run, so the test also shows that the disposal drops a request already
    // noted.
    auto again = r.connection.ReloadAsync();
    // Must come before the gate opens, while the first step is still suspended; otherwise
    // "devices" could run before the disposal.
    r.connection.Dispose();
    r.gate.Set();
    Kestova::Testing::Await(std::move(running));
    EXPECT_EQ(r.ran, std::vector<std::string>{"list"});
    // A reload asked for after the disposal still completes, but runs no step.
    Kestova::Testing::Await(r.connection.ReloadAsync());
    EXPECT_EQ(r.ran, std::vector<std::string>{"list"});
}

TEST(WorkspaceConnection, TheFirstConnectionIsConnectingAndOnlyALossAfterItIsAReconnection)
{
    WorkspaceConnection connection(nullptr);
    QSignalSpy changed(&connection, &WorkspaceConnection::liveChanged);
    struct Step {
        bool live;
        const char* chip;
        bool reconnecting;
    };
    // The first and third rows both set false but expect different chips: only the third follows a
    // live state.
    const Step steps[] = {{false, "Connecting to the server…", false},
                          {true, "Server: connected", false},
                          {false, "Server: reconnecting…", true},
                          {true, "Server: connected", false}};
    for (const Step& step : steps) {
        connection.SetIsLive(step.live);
        EXPECT_EQ(connection.ChipLabel(), QString::fromUtf8(step.chip));
        EXPECT_EQ(connection.IsReconnecting(), step.reconnecting);
        // Unlike the chip, this label does not tell a first connection from a lost one.
        EXPECT_EQ(connection.LiveLabel(), step.live ? u"Live updates"_qs : u"Connecting to live updates…"_qs);
    }
    EXPECT_EQ(changed.count(), 3) << "the first false was no change";
}
