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

// The tokens of `who` stored as a console that stays signed in keeps them, for the double's origin.
inline std::shared_ptr<Tarnivex::Server::MemoryOnlyTokenStore>
StoredSessionOf(Tarnivex::ServerDouble::ServerDouble& server, const Tarnivex::ServerDouble::Technician* who)
{
    auto store = std::make_shared<Tarnivex::Server::MemoryOnlyTokenStore>();
    if (who) {
        const QJsonObject tokens = server.IssueTokens(who->Id);
        store->Save(Tarnivex::Server::StoredSession(
            server.Origin(), tokens[QStringLiteral("refreshToken")].toString(), who->Email,
            Tarnivex::Contracts::DateTimeOffset::FromUnixMilliseconds(QDateTime::currentMSecsSinceEpoch())));
    }
    return store;
}

// The composition root over the double with that store, as the program makes it.
inline std::unique_ptr<Tarnivex::App::AppServices>
ServicesOver(Tarnivex::ServerDouble::ServerDouble& server,
             std::shared_ptr<Tarnivex::Server::MemoryOnlyTokenStore> store, Tarnivex::Core::TimeSource* time,
             std::optional<Tarnivex::App::LocalFiles> localFiles = std::nullopt)
{
    return std::make_unique<Tarnivex::App::AppServices>(
        Tarnivex::Server::ServerEndpoint::Parse(server.Origin()), &Tarnivex::Server::ClientInfo::Current(),
        std::move(store), Tarnivex::Server::ServerHttp::CreatePrimaryHandler(), time, nullptr, nullptr,
        std::move(localFiles));
}

inline std::unique_ptr<Tarnivex::App::Navigator> NavigatorOf(Tarnivex::App::MainWindowViewModel& window,
                                                             Tarnivex::App::AppServices& services)
{
    return std::make_unique<Tarnivex::App::Navigator>(&window, &services,
                                                      [](QUrl) -> QCoro::Task<bool> { co_return false; });
}

class SignedInConsole : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tarnivex::Localization::ConsoleTexts::Register();
        server.Seed();
        ASSERT_NE(server.Listen(), 0);
        store = StoredSessionOf(server, storedSession ? &server.State().Technicians.front() : nullptr);
        services = ServicesOver(server, store, servicesTime, localFiles);
        navigator = NavigatorOf(window, *services);
        ASSERT_EQ(services->TokenManager().LoadStoredSession(), storedSession);
    }

    void TearDown() override
    {
        navigator->Dispose();
        Kestova::Testing::DrainEvents(); // the pages left behind are deleted later
    }

    // The services' own time (request limits, token refresh); a test may give its own before SetUp.
    Tarnivex::Core::TimeSource* servicesTime = &Tarnivex::Core::TimeSource::System();
    // The option files and error log the pages share; by default the console's own. A test may give its own
    // before SetUp.
    std::optional<Tarnivex::App::LocalFiles> localFiles;
    bool storedSession = true;
    Tarnivex::ServerDouble::ServerDouble server;
    std::shared_ptr<Tarnivex::Server::MemoryOnlyTokenStore> store;
    std::unique_ptr<Tarnivex::App::AppServices> services;
    Tarnivex::App::MainWindowViewModel window;
    std::unique_ptr<Tarnivex::App::Navigator> navigator;
};

} // namespace Kestova::Testing::App
