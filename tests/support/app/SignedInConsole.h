#pragma once

// A console whose stored session belongs to the server double's first sample technician: the double on
// loopback with its sample data, the composition root over it, and the navigation, as the program has them.
// With `storedSession` false before SetUp, nothing is stored: the console starts on the sign-in page.
#include "app/shell/AppServices.h"
#include "app/window/MainWindowViewModel.h"
#include "app/window/Navigator.h"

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

class SignedInConsole : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tarnivex::Localization::ConsoleTexts::Register();
        server.Seed();
        ASSERT_NE(server.Listen(), 0);
        store = std::make_shared<Tarnivex::Server::MemoryOnlyTokenStore>();
        if (storedSession) {
            const auto& claire = server.State().Technicians.front();
            const QJsonObject tokens = server.IssueTokens(claire.Id);
            store->Save(Tarnivex::Server::StoredSession(
                server.Origin(), tokens[QStringLiteral("refreshToken")].toString(), claire.Email,
                Tarnivex::Contracts::DateTimeOffset::FromUnixMilliseconds(
                    QDateTime::currentMSecsSinceEpoch())));
        }
        services = std::make_unique<Tarnivex::App::AppServices>(
            Tarnivex::Server::ServerEndpoint::Parse(server.Origin()),
            &Tarnivex::Server::ClientInfo::Current(), store,
            Tarnivex::Server::ServerHttp::CreatePrimaryHandler(), servicesTime);
        navigator = std::make_unique<Tarnivex::App::Navigator>(
            &window, services.get(), [](QUrl) -> QCoro::Task<bool> { co_return false; });
        ASSERT_EQ(services->TokenManager().LoadStoredSession(), storedSession);
    }

    void TearDown() override
    {
        navigator->Dispose();
        Kestova::Testing::DrainEvents(); // the pages left behind are deleted later
    }

    // The services' own time (request limits, token refresh); a test may give its own before SetUp.
    Tarnivex::Core::TimeSource* servicesTime = &Tarnivex::Core::TimeSource::System();
    bool storedSession = true;
    Tarnivex::ServerDouble::ServerDouble server;
    std::shared_ptr<Tarnivex::Server::MemoryOnlyTokenStore> store;
    std::unique_ptr<Tarnivex::App::AppServices> services;
    Tarnivex::App::MainWindowViewModel window;
    std::unique_ptr<Tarnivex::App::Navigator> navigator;
};

} // namespace Kestova::Testing::App
