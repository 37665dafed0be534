#pragma once

// A console whose stored session belongs to the server double's first sample technician: the double on
// loopback with its sample data, the composition root over it, and the navigation, as the program has them.
#include "app/AppServices.h"
#include "app/MainWindowViewModel.h"
#include "app/Navigator.h"

#include "EventLoop.h"
#include "ServerDouble.h"
#include "core/TimeSource.h"
#include "localization/ConsoleTexts.h"
#include "server/auth/TokenManager.h"
#include "server/http/ClientInfo.h"
#include "server/http/ServerHttp.h"
#include "server/storage/MemoryOnlyTokenStore.h"
#include "server/storage/StoredSession.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace Kestova::Testing::App {

using namespace Tarnivex;
using namespace Tarnivex::App;

class SignedInConsole : public ::testing::Test {
protected:
    void SetUp() override
    {
        Localization::ConsoleTexts::Register();
        server.Seed();
        ASSERT_NE(server.Listen(), 0);
        const auto& claire = server.State().Technicians.front();
        const QJsonObject tokens = server.IssueTokens(claire.Id);
        store = std::make_shared<Server::MemoryOnlyTokenStore>();
        store->Save(Server::StoredSession(
            server.Origin(), tokens[QStringLiteral("refreshToken")].toString(), claire.Email,
            Contracts::DateTimeOffset::FromUnixMilliseconds(QDateTime::currentMSecsSinceEpoch())));
        services = std::make_unique<AppServices>(Server::ServerEndpoint::Parse(server.Origin()),
                                                 &Server::ClientInfo::Current(), store,
                                                 Server::ServerHttp::CreatePrimaryHandler(), servicesTime);
        navigator = std::make_unique<Navigator>(&window, services.get(),
                                                [](QUrl) -> QCoro::Task<bool> { co_return false; });
        ASSERT_TRUE(services->TokenManager().LoadStoredSession());
    }

    void TearDown() override
    {
        navigator->Dispose();
        Kestova::Testing::DrainEvents(); // the pages left behind are deleted later
    }

    // The services' own time (request limits, token refresh); a test may give its own before SetUp.
    Core::TimeSource* servicesTime = &Core::TimeSource::System();
    ServerDouble::ServerDouble server;
    std::shared_ptr<Server::MemoryOnlyTokenStore> store;
    std::unique_ptr<AppServices> services;
    MainWindowViewModel window;
    std::unique_ptr<Navigator> navigator;
};

} // namespace Kestova::Testing::App
