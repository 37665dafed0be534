// Runs against the Secret Service of the test session (gnome-keyring, unlocked by scripts/with-services.sh).
#include "AwaitTask.h"

#include <libsecret/secret.h>

#include "server/storage/SecretServiceKey.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include "SecretServiceKeyFixture.h"

#include <gtest/gtest.h>

#include <vector>

using Tarnivex::Server::SecretBytes;
using Tarnivex::Server::SecretServiceKey;

namespace {

// Each test gets a schema of its own so that runs and tests never see each other's items.
SecretServiceKey::Options FreshOptions()
{
    SecretServiceKey::Options options;
    options.SchemaName =
        QStringLiteral("org.kestova.Console.Test.") + QUuid::createUuid().toString(QUuid::Id128);
    return options;
}

// Plants an item as another program (or an older key) could have left it.
void StoreRaw(const SecretServiceKey::Options& options, const char* value)
{
    const QByteArray name = options.SchemaName.toUtf8();
    SecretSchema schema{};
    schema.name = name.constData();
    schema.attributes[0] = {"usage", SECRET_SCHEMA_ATTRIBUTE_STRING};
    GError* error = nullptr;
    ASSERT_TRUE(secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, "test", value, nullptr, &error,
                                           "usage", SecretServiceKey::UsageValue, nullptr))
        << (error ? error->message : "refused");
}

std::vector<std::uint8_t> Copy(const SecretBytes& key)
{
    return {key.data(), key.data() + key.size()};
}

TEST(SecretServiceKeyTest, CreatesAKeyOnceAndFindsItAgain)
{
    const auto options = FreshOptions();
    auto first = Kestova::Testing::Await(SecretServiceKey::GetOrCreateAsync(options));
    ASSERT_TRUE(first.has_value()) << "no key from the test session's keyring";
    ASSERT_EQ(first->size(), 32u);
    auto second = Kestova::Testing::Await(SecretServiceKey::GetOrCreateAsync(options));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(Copy(*second), Copy(*first));

    // What is stored is the key as standard Base64, under the agreed attribute.
    const QByteArray name = options.SchemaName.toUtf8();
    SecretSchema schema{};
    schema.name = name.constData();
    schema.attributes[0] = {"usage", SECRET_SCHEMA_ATTRIBUTE_STRING};
    gchar* stored =
        secret_password_lookup_sync(&schema, nullptr, nullptr, "usage", "cle-chiffrement-locale-v1", nullptr);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(QByteArray::fromBase64(stored), QByteArray(reinterpret_cast<const char*>(first->data()), 32));
    secret_password_free(stored);
}

TEST(SecretServiceKeyTest, ReplacesAnItemThatIsNotBase64OfThirtyTwoBytes)
{
    for (const char* planted : {"not base64 at all!", "AAECAwQFBgcICQoLDA0ODw==" /* 16 bytes */}) {
        const auto options = FreshOptions();
        StoreRaw(options, planted);
        auto key = Kestova::Testing::Await(SecretServiceKey::GetOrCreateAsync(options));
        ASSERT_TRUE(key.has_value()) << planted;
        EXPECT_EQ(key->size(), 32u);
        auto again = Kestova::Testing::Await(SecretServiceKey::GetOrCreateAsync(options));
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(Copy(*again), Copy(*key)) << "the new key was not stored over " << planted;
    }
}

TEST(SecretServiceKeyTest, MissingLibraryGivesNoKey)
{
    auto options = FreshOptions();
    options.SecretLibrary = "libsecret-absent.so.0";
    EXPECT_FALSE(Kestova::Testing::Await(SecretServiceKey::GetOrCreateAsync(options)).has_value());
}

// A session bus on which no Secret Service runs or can be activated. The check runs in a child process
// of this test program: a process that already talked to the test session's bus keeps that connection.
TEST(SecretServiceKeyTest, NoSecretServiceGivesNoKey)
{
    if (SecretServiceKeyFixture::InChildWithoutSecretService()) {
        EXPECT_FALSE(Kestova::Testing::Await(SecretServiceKey::GetOrCreateAsync(FreshOptions())).has_value());
        return;
    }
    const auto child = SecretServiceKeyFixture::RunWithoutSecretService(
        QStringLiteral("SecretServiceKeyTest.NoSecretServiceGivesNoKey"));
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    EXPECT_TRUE(child.output.contains("Trousseau indisponible : ")) << child.output.toStdString();
}

// A Secret Service that takes every call and never answers (a prompt nobody sees): the lookup gives up at
// its time limit instead of waiting for D-Bus to time out.
TEST(SecretServiceKeyTest, ASilentSecretServiceCountsAsNoKeyringAtItsTimeLimit)
{
    if (SecretServiceKeyFixture::InChildWithoutSecretService()) {
        GError* error = nullptr;
        GDBusConnection* silent = g_dbus_connection_new_for_address_sync(
            qgetenv("DBUS_SESSION_BUS_ADDRESS").constData(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        ASSERT_NE(silent, nullptr) << (error ? error->message : "");
        g_dbus_connection_add_filter(
            silent,
            [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) -> GDBusMessage* {
                if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
                    g_object_unref(message);
                    return nullptr;
                }
                return message;
            },
            nullptr, nullptr);
        GVariant* owned = g_dbus_connection_call_sync(silent, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", "org.freedesktop.secrets", 0u),
                                                      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        ASSERT_NE(owned, nullptr) << (error ? error->message : "");
        g_variant_unref(owned);

        auto options = FreshOptions();
        options.TimeLimit = std::chrono::milliseconds(300);
        QElapsedTimer elapsed;
        elapsed.start();
        EXPECT_FALSE(Kestova::Testing::Await(SecretServiceKey::GetOrCreateAsync(options)).has_value());
        // Far below the 25 s after which D-Bus itself would have given up.
        EXPECT_LT(elapsed.elapsed(), 10000);
        return;
    }
    const auto child = SecretServiceKeyFixture::RunWithoutSecretService(
        QStringLiteral("SecretServiceKeyTest.ASilentSecretServiceCountsAsNoKeyringAtItsTimeLimit"));
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    EXPECT_TRUE(child.output.contains("pas de réponse du service")) << child.output.toStdString();
}

} // namespace
