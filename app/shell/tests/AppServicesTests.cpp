/*
 * Checks when a login request tells the server that security keys are supported. Each case passes
 * a platform through real `AppServices`, asks `OffersSecurityKeys` about the platform the services
 * give back, and reads the flag from the request built with that answer. The cases differ only in
 * the platform.
 */
#include "app/shell/AppServices.h"

#include "LinuxFido2FakeLibrary.h"
#include "ManualTimeSource.h"
#include "server/auth/SignInRequests.h"
#include "server/http/ServerHttp.h"
#include "server/securitykeys/LinuxFido2.h"
#include "server/securitykeys/SecurityKeyClient.h"
#include "server/securitykeys/UnavailableSecurityKeys.h"
#include "server/storage/MemoryOnlyTokenStore.h"

#include <gtest/gtest.h>

using namespace Tarnivex;

namespace {

// Keys that would sign, yet not through FIDO2: the server must not be told of keys for them.
class OtherKeys final : public Server::ISecurityKeyPlatform {
public:
    QCoro::Task<Server::SecurityKeyOutcome> SignAsync(Server::SecurityKeyRequest, std::uintptr_t,
                                                      std::optional<QString>, std::stop_token) override
    {
        co_return Server::SecurityKeyOutcome(Server::SecurityKeyStatus::Failed);
    }
    // Available yet offering no keys, so the test fails if availability alone decides the answer.
    bool IsAvailable() override { return true; }
    bool OffersKeys() const override { return false; }
    bool AsksForPin() const override { return true; }
};

bool RequestSupportsSecurityKey(std::shared_ptr<Server::ISecurityKeyPlatform> platform)
{
    // Declared before the services, which receive its address, so that it is destroyed after them.
    Kestova::Testing::ManualTimeSource time;
    App::AppServices services(
        Server::ServerEndpoint::Parse(QStringLiteral("https://support.example.com")),
        &Server::ClientInfo::Current(), std::make_shared<Server::MemoryOnlyTokenStore>(),
        Server::ServerHttp::CreatePrimaryHandler(time), &time, nullptr, std::move(platform));
    // The platform is read back from the services and not taken from the argument, which has been
    // moved from.
    const Server::SignInRequests requests(
        QStringLiteral("poste"), false,
        Server::SignInRequests::OffersSecurityKeys(*services.SecurityKeys().Platform()));
    return requests
        .Login(QStringLiteral("tech@example.com"), QStringLiteral("pw"), {}, {}, false, {}, std::nullopt)
        .SupportsSecurityKey();
}

TEST(AppServicesTest, TheLoginRequestOffersKeysOnlyOnAnAvailableFido2Platform)
{
    // Both variants hold one fake key; only the `present` flag separates the expected true from
    // the expected false.
    const auto fido2 = [](bool present) {
        return std::make_shared<Server::LinuxFido2>(
            std::make_shared<FakeFido2Library>(std::vector<FakeKey>{FakeKey{}}, present));
    };
    EXPECT_TRUE(RequestSupportsSecurityKey(fido2(true)));
    EXPECT_FALSE(RequestSupportsSecurityKey(fido2(false)));
    EXPECT_FALSE(RequestSupportsSecurityKey(std::make_shared<OtherKeys>()));
    EXPECT_FALSE(RequestSupportsSecurityKey(std::make_shared<Server::UnavailableSecurityKeys>()));
    // The helper dereferences `Platform()`, so the services must supply a platform even when given
    // null.
    EXPECT_FALSE(RequestSupportsSecurityKey(nullptr));
}

} // namespace
