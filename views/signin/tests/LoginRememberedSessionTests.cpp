// A sign-in on the page with "stay signed in", kept through the real keyring of the test session and
// resumed by the next run's session owner.
#include "LoginTestHost.h"

#include "AwaitTask.h"

#include "server/storage/DataProtectors.h"
#include "server/storage/ProtectedTokenStore.h"
#include "server/storage/TokenStores.h"

#include <QTemporaryDir>
#include <QUuid>

using namespace Tarnivex::Server;
using namespace Tarnivex::Core;
using namespace Kestova::Testing;

namespace {

std::shared_ptr<ITokenStore> StoreOfARun(const ServerEndpoint& server, const QString& schema,
                                         const QString& file)
{
    SecretServiceKey::Options options;
    options.SchemaName = schema;
    auto protector = Await(DataProtectors::CreateAsync(options));
    EXPECT_NE(protector, nullptr) << "the test session's keyring gave no key";
    return TokenStores::Create(server, protector, file);
}

TEST(LoginRememberedSession, ASessionKeptOnThePageResumesAtTheNextStart)
{
    QTemporaryDir root;
    const QString schema = u"org.kestova.Console.Test."_qs + QUuid::createUuid().toString(QUuid::Id128);
    // The double's origin is fixed only once it listens: the store is made for it afterwards.
    LoginServices services;
    const QString file = root.filePath(u"Tarnivex/session.dat"_qs);
    services.store = StoreOfARun(*services.endpoint, schema, file);
    ASSERT_NE(dynamic_cast<ProtectedTokenStore*>(services.store.get()), nullptr);
    services.tokens = std::make_shared<TokenManager>(services.auth, services.store, *services.endpoint,
                                                     TimeSource::System());

    auto page = services.Page();
    ASSERT_TRUE(page->CanRememberMe());
    page->Fields()->SetEmail(u"claire@kestova.test"_qs);
    page->Fields()->SetPassword(u"kestova-demo"_qs);
    page->Fields()->SetRememberMe(true);
    Await(page->SubmitAsync());
    ASSERT_EQ(services.shownHome.size(), 1u) << page->Status()->ErrorMessageText().toStdString();
    EXPECT_TRUE(services.LastLogin()[u"rememberMe"].toBool());
    page.reset();
    services.tokens->Dispose();

    // The next run: a new store over a protector fetched again from the keyring, and a new session owner.
    auto store = StoreOfARun(*services.endpoint, schema, file);
    auto tokens =
        std::make_shared<TokenManager>(services.auth, store, *services.endpoint, TimeSource::System());
    ASSERT_TRUE(tokens->LoadStoredSession());
    EXPECT_EQ(tokens->Email(), u"claire@kestova.test"_qs);
    const QString access = Await(tokens->GetAccessTokenAsync());
    EXPECT_FALSE(access.isEmpty());
    tokens->Dispose();
    services.tokens = tokens;
}

} // namespace
