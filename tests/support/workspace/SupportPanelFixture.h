#pragma once

// The support panel on the real REST client and the real hub client, against the server double on
// loopback (REST routes and the hub on one origin), with the panel's clock in the test's hands.

#include "SupportRecords.h"

#include "workspace/support/SupportPanelViewModel.h"
#include "workspace/support/SupportRequestItemViewModel.h"

#include "server/hubclient/TechnicianHubClient.h"

#include "EventLoop.h"
#include "ManualTimeSource.h"
#include "ServerDoubleFixture.h"
#include "TechnicianHubDouble.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

namespace Kestova::Testing::Workspace {

inline QString RequestsPath()
{
    return QStringLiteral("/api/app/v1/support-requests");
}

inline QString RequestPath(const QUuid& id)
{
    return RequestsPath() + u'/' + IdText(id);
}

// Claire (this console) and one colleague, Rémi, alone online; Rémi's record, the last of `technicians`.
inline Tarnivex::ServerDouble::Technician&
AddOnlyColleagueOnline(QList<Tarnivex::ServerDouble::Technician>& technicians)
{
    Tarnivex::ServerDouble::Technician remi;
    remi.Email = QStringLiteral("remi@kestova.test");
    remi.Password = QStringLiteral("kestova-demo");
    remi.DisplayName = QStringLiteral("Rémi Favre");
    for (auto& t : technicians)
        t.Online = false;
    technicians[0].Online = true;
    technicians.append(remi);
    return technicians.last();
}

class SupportPanelTest : public ::testing::Test {
protected:
    SupportPanelTest()
    {
        services.SignIn();
        // The hub accepts exactly the access tokens that the REST double issued.
        services.server.Hub().SetTokenCheck([this](const QByteArray& token) {
            Tarnivex::ServerDouble::DoubleRequest request;
            request.Headers.emplaceBack("Authorization", "Bearer " + token);
            return !token.isEmpty() && services.server.Authorize(request) != nullptr;
        });
    }

    ~SupportPanelTest() override
    {
        if (panel) {
            panel->Dispose();
            WaitUntil([this] { return services.server.Hub().ConnectedCount() == 0; });
            panel.reset();
        }
        DrainEvents();
    }

    // Builds the panel; `change` adjusts its services first.
    void Build(const std::function<void(Tarnivex::Workspace::SupportPanelServices&)>& change = {})
    {
        Tarnivex::Workspace::SupportPanelServices s;
        s.Api = services.api;
        s.ServerAddress = QUrl(services.server.Origin());
        s.CreateHub = [this] {
            auto client = std::make_unique<Tarnivex::Server::TechnicianHubClient>(
                Tarnivex::Server::ServerEndpoint::Parse(services.server.Origin()), services.client,
                services.tokens);
            hub = client.get();
            return client;
        };
        s.TechnicianId = services.Tech(0).Id;
        s.Time = &time;
        s.Devices.ReloadAsync = [this]() -> QCoro::Task<void> {
            ++deviceReloads;
            co_return;
        };
        if (change)
            change(s);
        panel = std::make_unique<Tarnivex::Workspace::SupportPanelViewModel>(std::move(s));
    }

    // Built, started, live and loaded once.
    void StartLive()
    {
        if (!panel)
            Build();
        panel->Start();
        // Two passes: the start's reload and the one the hub asks for once connected (coalesced with the
        // first when it comes while that runs).
        ASSERT_TRUE(WaitUntil([this] { return panel->IsLive() && ListCalls() == 2 && DeviceLoads() == 2; }));
        ASSERT_TRUE(panel->IsLoaded());
    }

    int ListCalls() const { return services.server.CountRequests("GET", RequestsPath()); }
    // The device list's loads: the section's own calls once the panel has one, else the stand-in's.
    int DeviceLoads() const
    {
        return panel->Devices() ? services.server.CountRequests("GET", u"/api/app/v1/devices"_qs)
                                : deviceReloads;
    }

    // Pushes a request through the hub and waits until the panel shows it (or drops it).
    void Push(const QJsonObject& record)
    {
        ASSERT_EQ(services.server.Hub().Invoke(u"SupportRequestUpdated"_qs, Arguments(record)), 1);
    }

    Tarnivex::Workspace::SupportRequestItemViewModel* Item(const QUuid& id) const { return panel->Find(id); }

    // The request as the server lists it.
    void Store(const QJsonObject& record)
    {
        auto& list = services.server.State().SupportRequests;
        list.removeIf([&](const QJsonObject& r) { return r.value(u"id") == record.value(u"id"); });
        list.append(record);
    }

    QDateTime Now() const { return services.server.Now(); }

    ManualTimeSource time;
    DoubleServices services;
    Tarnivex::Server::TechnicianHubClient* hub = nullptr;
    int deviceReloads = 0;
    std::unique_ptr<Tarnivex::Workspace::SupportPanelViewModel> panel;
};

} // namespace Kestova::Testing::Workspace
