// Connecting to a computer whose agent is the agent double: the row's connect call answers the device
// session's request, and the session opened with it (as the support panel opens it) shows the screen.
#include "AgentDoubleProcess.h"
#include "DevicesTestFixture.h"

#include "session/ScreenViewer.h"

#include <atomic>
#include <mutex>

namespace Kestova::Testing::Devices {
namespace {

using Tarnivex::Contracts::Screen::ScreenInfo;
using Tarnivex::Session::ScreenViewer;

// Follows a connection from the row's command to a picture. The command gets a support request
// from the server double and hands it to the callback, which builds a ScreenViewer, subscribes and
// starts it; the agent double then announces its layout, and showing screen 0 brings images. The
// agent has to run first, because its origin is written into the server's state before the
// connection.
TEST(DeviceScreen, ConnectingToAComputerRunByTheAgentDoubleShowsItsScreen)
{
    Kestova::Testing::Session::AgentDouble agent({u"--screens"_qs, u"1280x720"_qs});
    ASSERT_FALSE(agent.Origin().isEmpty());
    DoubleServices services{std::chrono::seconds(30)};
    services.SignIn();
    services.server.State().AgentOrigin = agent.Origin();
    services.server.State().Devices.clear();
    const DeviceRecord computer{.Name = u"Accueil"_qs};
    services.server.State().Devices.append(computer.Json());
    const Tarnivex::Contracts::AppUserProfile profile = services.Profile(0);

    // The viewer's callbacks fill these while the test polls them, hence the atomic counter and
    // the mutex around the layout.
    std::atomic<int> images{0};
    std::mutex mutex;
    std::vector<ScreenInfo> layout;
    std::shared_ptr<ScreenViewer> viewer;
    std::vector<Tarnivex::Core::Subscription> subscriptions;
    ManualTimeSource time;
    std::stop_source stop;
    Tarnivex::Workspace::DevicesViewModel devices(
        services.api, &profile,
        [&](Tarnivex::Contracts::SupportRequestDto request) -> QCoro::Task<> {
            viewer = std::make_shared<ScreenViewer>(services.api, request.Id());
            subscriptions.push_back(viewer->ImageReady().Subscribe([&](const auto& image) {
                images.fetch_add(1);
                // Gives the pixel buffer back to the viewer once the image has been counted.
                viewer->ReturnImageBuffer(image.Image.Bgra);
            }));
            subscriptions.push_back(
                viewer->LayoutChanged.Subscribe([&](const std::vector<ScreenInfo>& screens) {
                    std::lock_guard lock(mutex);
                    layout = screens;
                }));
            // Started after both subscriptions, so the first layout cannot slip by unheard.
            co_await viewer->StartAsync();
        },
        stop.get_token(), time);
    Await(devices.ReloadAsync());
    Await(devices.ConnectCommand()->RunAsync(devices.Find(computer.Id)));
    EXPECT_FALSE(devices.HasError()) << devices.ErrorMessage().toStdString();
    ASSERT_TRUE(viewer);

    ASSERT_TRUE(WaitUntil(
        [&] {
            std::lock_guard lock(mutex);
            return layout.size() == 1;
        },
        std::chrono::seconds(60)))
        << "no layout";
    // The layout holds one screen, so index 0 is the valid choice.
    const std::int32_t first = 0;
    viewer->Show(std::span(&first, 1));
    EXPECT_TRUE(WaitUntil([&] { return images.load() > 0; }, std::chrono::seconds(60))) << "no picture";

    // The viewer is shut down before its subscriptions go and before the locals that the callbacks
    // capture are destroyed.
    Await(viewer->DisposeAsync());
    subscriptions.clear();
}

} // namespace
} // namespace Kestova::Testing::Devices
