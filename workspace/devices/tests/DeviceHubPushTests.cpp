// The hub's device pushes reaching the section as the support panel hands them over (device updated, tabs
// changed, access changed), while loads are in flight: the real hub client against the double's hub.
#include "DevicesTestFixture.h"

#include "workspace/devices/DeviceAccessViewModel.h"
#include "workspace/devices/DeviceTabViewModel.h"

#include "core/UnexpectedErrors.h"
#include "server/hubclient/TechnicianHubClient.h"

#include <QJsonDocument>

namespace Kestova::Testing::Devices {
namespace {

using Tarnivex::ServerDouble::DoubleResponse;
using Tarnivex::ServerDouble::Fault;
using Tarnivex::ServerDouble::ScriptedAnswer;

ScriptedAnswer Held(const char* method, const char* path)
{
    DoubleResponse held{0};
    held.Misbehaviour = Fault::Hold;
    return ScriptedAnswer{method, QString::fromLatin1(path), held};
}

QByteArray Arguments(const QJsonObject& payload)
{
    return "[" + QJsonDocument(payload).toJson(QJsonDocument::Compact) + "]";
}

TEST_F(DevicesTest, HubPushesDuringLoadsWinAndReloadTheTabsAndTheAccessRules)
{
    auto& devices = Section();
    Tarnivex::Server::TechnicianHubClient hub(*services.endpoint, services.client, services.tokens);
    // What the support panel does with the pushes, on the UI thread where the hub client raises them.
    auto pushed = hub.DeviceUpdated.Subscribe([&](const auto& device) { devices.Apply(&device); });
    auto tabs =
        hub.DeviceTabsChanged.Subscribe([&] { Tarnivex::Core::FireAndForget(devices.ReloadTabsAsync()); });
    auto access = hub.DeviceAccessChanged.Subscribe([&] {
        if (devices.AccessModel())
            Tarnivex::Core::FireAndForget(devices.AccessModel()->ReloadAfterRemoteChangeAsync());
    });
    hub.TryStartLoop();
    ASSERT_TRUE(WaitUntil([&] { return server().Hub().ConnectedCount() == 1; }));

    DeviceRecord device{.Name = u"Accueil"_qs};
    Add(device);
    server().Script(Held("GET", "/api/app/v1/devices"));
    auto reload = devices.ReloadAsync();
    ASSERT_TRUE(WaitUntil([&] { return server().CountRequests("GET", u"/api/app/v1/devices"_qs) == 1; }));
    DeviceRecord renamed = device;
    renamed.Name = u"Accueil (rez)"_qs;
    renamed.IsOnline = false;
    server().Hub().Invoke(u"DeviceUpdated"_qs, Arguments(renamed.Json()));
    ASSERT_TRUE(WaitUntil([&] { return devices.Find(device.Id) != nullptr; }));
    server().ReleaseHeld();
    Await(std::move(reload));
    EXPECT_EQ(devices.Find(device.Id)->Name(), u"Accueil (rez)") << "the push is newer than the list";
    EXPECT_FALSE(devices.Find(device.Id)->IsOnline());

    // Another console of the technician made a tab.
    server().State().DeviceTabs[TechnicianId()].append(
        QJsonObject{{u"id"_qs, Tarnivex::ServerDouble::IdText(QUuid::createUuid())},
                    {u"name"_qs, u"Serveurs"_qs},
                    {u"position"_qs, 0}});
    server().Hub().Invoke(u"DeviceTabsChanged"_qs, QByteArray("[]"));
    ASSERT_TRUE(WaitUntil([&] { return devices.Tabs()->Size() == 2; }));
    EXPECT_EQ(devices.Tabs()->As<Tarnivex::Workspace::DeviceTabViewModel>(1)->Name(), u"Serveurs");

    // Another administrator changed the rules while the access window is open.
    auto [model, existed] = devices.OpenAccess();
    EXPECT_FALSE(existed);
    EXPECT_EQ(devices.OpenAccess().first, model);
    EXPECT_TRUE(devices.OpenAccess().second) << "asked again: the same model, whose window comes forward";
    Await(model->LoadAsync());
    EXPECT_FALSE(model->Restricted());
    server().State().DeviceAccess.insert(u"restricted"_qs, true);
    server().Hub().Invoke(u"DeviceAccessChanged"_qs, QByteArray("[]"));
    ASSERT_TRUE(WaitUntil([&] { return model->Restricted(); }));
    devices.SetAccessModel(nullptr);
    EXPECT_FALSE(devices.OpenAccess().second) << "the window closed: the next opening starts afresh";

    Await(hub.DisposeAsync());
}

} // namespace
} // namespace Kestova::Testing::Devices
