// The update gate end to end over loopback HTTPS: the release feed and the signed manifest side by side,
// signed with a throwaway release key; refusals land in the error sink under "mise à jour".
#include "AppUpdate.h"
#include "AwaitTask.h"
#include "ReleaseKeys.h"
#include "TestFeedServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Tarnivex::App;
using Kestova::Testing::Await;

namespace {

QByteArray Sha(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(); }

struct Logged {
    QString category;
    QString message;
};

class AppUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start());
        package = QByteArray(5000, 'p');
        packagePath = dir.filePath("Kestova.Console.AppImage");
        QFile f(packagePath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("installed");
    }

    AppUpdateSettings Settings(const QString& feed = {})
    {
        AppUpdateSettings s;
        s.FeedUrl = feed.isEmpty() ? server.Url("/linux/").toString() : feed;
        s.TrustedKeys = {key.PublicKeyLine()};
        s.ManagerOptions.Install = Updates::Installation{packagePath, "1.0.0"};
        s.ManagerOptions.ExtraCaCertificates = server.Authority();
        s.ManagerOptions.UpdaterProgram = QStringLiteral(KESTOVA_UPDATER_PROGRAM);
        s.ManagerOptions.TransferTimeoutMs = 3000;
        return s;
    }

    // One release 2.0.0, optionally with a delta from 1.0.0, and its manifest.
    void Publish(const QString& manifestSha, qint64 manifestSize, bool withDelta = false, bool deltaInManifest = true)
    {
        const QByteArray sha = Sha(package);
        const QByteArray delta = "delta-bytes";
        QByteArray release = "{\"version\":\"2.0.0\",\"full\":{\"file\":\"K-2.0.0.AppImage\",\"sha256\":\"" + sha +
                             "\",\"size\":" + QByteArray::number(package.size()) + "}";
        if (withDelta)
            release += ",\"delta\":{\"file\":\"K-2.0.0.delta\",\"sha256\":\"" + Sha(delta) +
                       "\",\"size\":" + QByteArray::number(delta.size()) + ",\"baseVersion\":\"1.0.0\"}";
        server.Serve("/linux/releases.json", "{\"packageId\":\"Kestova.Console\",\"releases\":[" + release + "}]}");
        server.Serve("/linux/K-2.0.0.AppImage", package);
        server.Serve("/linux/K-2.0.0.delta", delta);

        QByteArray manifest = "{\"version\":\"2.0.0\",\"sha256\":\"" + manifestSha.toUtf8() +
                              "\",\"size\":" + QByteArray::number(manifestSize) + ",\"signature\":\"" +
                              key.Sign(ConsoleUpdate::SignedPayload("2.0.0", manifestSha, manifestSize)).toUtf8() + "\"";
        if (withDelta && deltaInManifest) {
            const QList<ConsoleUpdateDelta> listed = {{"2.0.0", QString::fromLatin1(Sha(delta)), delta.size()}};
            manifest += ",\"deltas\":[{\"version\":\"2.0.0\",\"sha256\":\"" + Sha(delta) +
                        "\",\"size\":" + QByteArray::number(delta.size()) + "}],\"deltasSignature\":\"" +
                        key.Sign(ConsoleUpdate::DeltasPayload("2.0.0", manifestSha, listed)).toUtf8() + "\"";
        }
        server.Serve("/linux/console-update.json", manifest + "}");
    }

    UpdateSearch Find(AppUpdate& update)
    {
        return Await(update.FindAsync([this](const QString& c, std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& error) {
                log.append({c, QString::fromUtf8(error.what())});
            }
        }));
    }

    UpdateErrorSink Sink()
    {
        return [this](const QString& c, std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& error) {
                log.append({c, QString::fromUtf8(error.what())});
            }
        };
    }

    QTemporaryDir dir;
    TestFeedServer server;
    TestReleaseKey key;
    QByteArray package;
    QString packagePath;
    QList<Logged> log;
};

TEST_F(AppUpdateTest, InsecureOrMissingFeedsAreNotInstalled)
{
    for (const QString& feed : {QStringLiteral("http://localhost/linux/"), QStringLiteral("/linux/"), QString()}) {
        AppUpdateSettings settings = Settings();
        settings.FeedUrl = feed.isEmpty() ? std::nullopt : std::optional(feed);
        AppUpdate update(settings);
        EXPECT_EQ(Find(update).Result, UpdateSearchResult::NotInstalled) << feed.toStdString();
    }
    EXPECT_TRUE(server.Requests().isEmpty());
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(AppUpdateTest, AcceptsASignedManifestWhatever The LetterCase)
{
}

} // namespace
