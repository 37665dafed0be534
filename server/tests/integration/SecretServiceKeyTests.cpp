// Runs against the Secret Service of the test session (gnome-keyring, unlocked by scripts/with-services.sh).
#include <libsecret/secret.h>

#include "server/SecretServiceKey.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <qcoro/qcorotask.h>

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
    auto first = QCoro::waitFor(SecretServiceKey::GetOrCreateAsync(options));
    ASSERT_TRUE(first.has_value()) << "no key from the test session's keyring";
    ASSERT_EQ(first->size(), 32u);
    auto second = QCoro::waitFor(SecretServiceKey::GetOrCreateAsync(options));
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
        auto key = QCoro::waitFor(SecretServiceKey::GetOrCreateAsync(options));
        ASSERT_TRUE(key.has_value()) << planted;
        EXPECT_EQ(key->size(), 32u);
        auto again = QCoro::waitFor(SecretServiceKey::GetOrCreateAsync(options));
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(Copy(*again), Copy(*key)) << "the new key was not stored over " << planted;
    }
}

TEST(SecretServiceKeyTest, MissingLibraryGivesNoKey)
{
    auto options = FreshOptions();
    options.SecretLibrary = "libsecret-absent.so.0";
    EXPECT_FALSE(QCoro::waitFor(SecretServiceKey::GetOrCreateAsync(options)).has_value());
}

// A session bus on which no Secret Service runs or can be activated. The check runs in a child process
// of this test program: a process that already talked to the test session's bus keeps that connection.
TEST(SecretServiceKeyTest, NoSecretServiceGivesNoKey)
{
    if (qEnvironmentVariableIsSet("KESTOVA_CHILD_WITHOUT_KEYRING")) {
        EXPECT_FALSE(QCoro::waitFor(SecretServiceKey::GetOrCreateAsync(FreshOptions())).has_value());
        return;
    }
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("bus.conf"));
    {
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<busconfig><type>session</type><listen>unix:dir=" + QFile::encodeName(dir.path()) +
                "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                "<allow own=\"*\"/></policy></busconfig>");
    }
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                              QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    ASSERT_TRUE(bus.waitForStarted());
    ASSERT_TRUE(bus.waitForReadyRead(5000));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTOVA_CHILD_WITHOUT_KEYRING"), QStringLiteral("1"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SecretServiceKeyTest.NoSecretServiceGivesNoKey")});
    ASSERT_TRUE(child.waitForFinished(30000));
    const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("Trousseau indisponible : ")) << output.toStdString();
    bus.terminate();
    bus.waitForFinished(5000);
}

} // namespace
