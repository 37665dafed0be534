// The update layer end to end: feed and package downloads over a loopback HTTPS server with a certificate
// authority made for the test, size and SHA-256 checks, deltas made by Debian's bsdiff with the fallback
// to the full package, cancellation, stalls, and the updater helper swapping a package and restarting it.
#include "BinaryPatch.h"
#include "TestFeedServer.h"
#include "UpdateManager.h"

#include "AwaitTask.h"
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

using namespace Tarnivex::App::Updates;

namespace {

QByteArray Sha(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray Random(int size, quint32 seed)
{
    QByteArray out(size, '\0');
    QRandomGenerator rng(seed);
    for (char& c : out)
        c = char(rng.bounded(256));
    return out;
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray MakePatch(const QString& dir, const QByteArray& from, const QByteArray& to)
{
    const QString a = dir + "/patch-from", b = dir + "/patch-to", p = dir + "/patch.bsdiff";
    WriteFile(a, from);
    WriteFile(b, to);
    QProcess bsdiff;
    bsdiff.start("bsdiff", {a, b, p});
    if (!bsdiff.waitForFinished(30'000) || bsdiff.exitCode() != 0)
        return {};
    return ReadFile(p);
}

QByteArray AssetJson(const QString& file, const QByteArray& body, const QString& base = {})
{
    QByteArray json = "{\"file\":\"" + file.toUtf8() + "\",\"sha256\":\"" + Sha(body) +
                      "\",\"size\":" + QByteArray::number(body.size());
    if (!base.isEmpty())
        json += ",\"baseVersion\":\"" + base.toUtf8() + "\"";
    return json + "}";
}

class UpdateLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.Start()) << "openssl or listening failed";
        installed = Random(200'000, 1);
        v2 = installed;
        v2.replace(1000, 5000, Random(5000, 2));
        v3 = v2;
        v3.append(Random(3000, 3));
        packagePath = dir.filePath("Kestova.Console.AppImage");
        ASSERT_TRUE(WriteFile(packagePath, installed));
    }

    UpdateManagerOptions Options(int maxDeltas = 10)
    {
        UpdateManagerOptions o;
        o.MaximumDeltasBeforeFallback = maxDeltas;
        o.Install = Installation{packagePath, "1.0.0"};
        o.ExtraCaCertificates = server.Authority();
        o.TransferTimeoutMs = 3000;
        return o;
    }

    void ServeReleases(bool withDeltas)
    {
        const QByteArray d2 = withDeltas ? MakePatch(dir.path(), installed, v2) : QByteArray();
        const QByteArray d3 = withDeltas ? MakePatch(dir.path(), v2, v3) : QByteArray();
        server.Serve("/linux/Kestova.Console-2.0.0.AppImage", v2);
        server.Serve("/linux/Kestova.Console-3.0.0.AppImage", v3);
        QByteArray feed = "{\"packageId\":\"Kestova.Console\",\"releases\":["
                          "{\"version\":\"2.0.0\",\"full\":" +
                          AssetJson("Kestova.Console-2.0.0.AppImage", v2);
        if (withDeltas) {
            server.Serve("/linux/Kestova.Console-2.0.0.delta", d2);
            server.Serve("/linux/Kestova.Console-3.0.0.delta", d3);
            feed += ",\"delta\":" + AssetJson("Kestova.Console-2.0.0.delta", d2, "1.0.0");
        }
        feed += "},{\"version\":\"3.0.0\",\"full\":" + AssetJson("Kestova.Console-3.0.0.AppImage", v3);
        if (withDeltas)
            feed += ",\"delta\":" + AssetJson("Kestova.Console-3.0.0.delta", d3, "2.0.0");
        feed += "}]}";
        server.Serve("/linux/releases.json", feed);
    }

    UpdateInfo Check(UpdateManager& manager)
    {
        auto info = Kestova::Testing::Await(manager.CheckForUpdatesAsync());
        EXPECT_TRUE(info.has_value());
        return info.value_or(UpdateInfo{});
    }

    QString Download(UpdateManager& manager, const UpdateInfo& info, std::stop_token stop = {})
    {
        try {
            Kestova::Testing::Await(manager.DownloadUpdatesAsync(
                info, [&](int p) { percents.append(p); }, stop));
        } catch (const UpdateError& e) {
            return e.Message();
        }
        return {};
    }

    QTemporaryDir dir;
    TestFeedServer server;
    QByteArray installed, v2, v3;
    QString packagePath;
    QList<int> percents;
};

TEST_F(UpdateLayerTest, FindsNewestReleaseAndDeltaChain)
{
    ServeReleases(true);
    UpdateManager manager(server.Url("/linux/"), Options());
    const UpdateInfo info = Check(manager);
    EXPECT_EQ(info.TargetFullRelease.Version, "3.0.0");
    ASSERT_EQ(info.DeltasToTarget.size(), 2);
    EXPECT_EQ(info.DeltasToTarget[0].BaseVersion, "1.0.0");
    EXPECT_EQ(info.DeltasToTarget[1].BaseVersion, "2.0.0");
}

TEST_F(UpdateLayerTest, DeltasRebuildTheFullPackage)
{
    ServeReleases(true);
    UpdateManager manager(server.Url("/linux"), Options());
    const UpdateInfo info = Check(manager);
    EXPECT_EQ(Download(manager, info), QString());
    EXPECT_EQ(ReadFile(QDir(manager.StagingFolder()).filePath(info.TargetFullRelease.FileName)), v3);
    EXPECT_FALSE(server.Requests().contains("/linux/Kestova.Console-3.0.0.AppImage"));
    ASSERT_FALSE(percents.isEmpty());
    EXPECT_EQ(percents.last(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
}

TEST_F(UpdateLayerTest, FallsBackToTheFullPackage)
{
    struct Case {
        const char* name;
        int maxDeltas;
        bool breakDelta;
    };
    for (const Case& c : {Case{"missing delta", 10, true}, Case{"too many deltas", 1, false},
                          Case{"deltas refused", -1, false}}) {
        SCOPED_TRACE(c.name);
        server.ClearRequests();
        ServeReleases(true);
        if (c.breakDelta)
            server.Remove("/linux/Kestova.Console-3.0.0.delta");
        UpdateManager manager(server.Url("/linux/"), Options(c.maxDeltas));
        const UpdateInfo info = Check(manager);
        EXPECT_EQ(Download(manager, info), QString());
        EXPECT_EQ(ReadFile(QDir(manager.StagingFolder()).filePath(info.TargetFullRelease.FileName)), v3);
        EXPECT_TRUE(server.Requests().contains("/linux/Kestova.Console-3.0.0.AppImage"));
    }
}

TEST_F(UpdateLayerTest, RefusesPackagesThatDoNotMatchTheFeed)
{
    ServeReleases(false);
    UpdateManager manager(server.Url("/linux/"), Options());
    UpdateInfo info = Check(manager);
    const QString staged = QDir(manager.StagingFolder()).filePath(info.TargetFullRelease.FileName);

    UpdateInfo wrongHash = info;
    wrongHash.TargetFullRelease.Sha256 = QString(64, u'0');
    EXPECT_TRUE(Download(manager, wrongHash).contains("SHA-256"));
    EXPECT_FALSE(QFile::exists(staged));

    for (qint64 delta : {-1, 1}) {
        UpdateInfo wrongSize = info;
        wrongSize.TargetFullRelease.Size += delta;
        EXPECT_FALSE(Download(manager, wrongSize).isEmpty()) << delta;
        EXPECT_FALSE(QFile::exists(staged));
    }
}

TEST_F(UpdateLayerTest, StalledAndCancelledDownloadsEnd)
{
    ServeReleases(false);
    UpdateManagerOptions options = Options();
    options.TransferTimeoutMs = 300;
    UpdateManager manager(server.Url("/linux/"), options);
    const UpdateInfo info = Check(manager);

    server.StallAfter("/linux/Kestova.Console-3.0.0.AppImage", 1000);
    EXPECT_FALSE(Download(manager, info).isEmpty());

    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(Download(manager, info, stop.get_token()).isEmpty());
}

TEST_F(UpdateLayerTest, UnreadableFeedsAndNotInstalledFail)
{
    UpdateManager manager(server.Url("/linux/"), Options());
    for (const QByteArray& feed :
         {QByteArray("{\"packageId\":\"Kestova.Console\",\"releases\":[],}"),
          QByteArray("{\"packageId\":\"Other\",\"releases\":[]}"), QByteArray("[]")}) {
        server.Serve("/linux/releases.json", feed);
        EXPECT_THROW(Kestova::Testing::Await(manager.CheckForUpdatesAsync()), UpdateError)
            << feed.toStdString();
    }
    server.Remove("/linux/releases.json");
    EXPECT_THROW(Kestova::Testing::Await(manager.CheckForUpdatesAsync()), UpdateError);

    UpdateManagerOptions none = Options();
    none.Install.reset();
    qunsetenv("APPIMAGE");
    UpdateManager notInstalled(server.Url("/linux/"), none);
    EXPECT_FALSE(notInstalled.IsInstalled());
}

TEST(InstallationTest, DetectsThePackageMarker)
{
    QTemporaryDir dir;
    const QString image = dir.filePath("console.AppImage");
    WriteFile(image, "x");
    const QString mount = dir.filePath("mount");
    QDir().mkpath(mount);
    QHash<QString, QString> env{{"APPIMAGE", image}, {"APPDIR", mount}};
    auto detect = [&] { return Installation::Detect([&](const char* n) { return env.value(n); }); };

    EXPECT_FALSE(detect().has_value()); // no marker
    WriteFile(mount + "/kestova-console.package", R"({"packageId":"Kestova.Console","version":"1.2.3"})");
    ASSERT_TRUE(detect().has_value());
    EXPECT_EQ(detect()->Version, "1.2.3");
    EXPECT_EQ(detect()->PackagePath, image);
    env["APPIMAGE"] = "relative/console.AppImage";
    EXPECT_FALSE(detect().has_value());
}

TEST(BinaryPatchTest, AppliesBsdiffAndRefusesDamage)
{
    QTemporaryDir dir;
    const QByteArray from = Random(50'000, 7);
    QByteArray to = from;
    to.insert(100, Random(777, 8));
    to.remove(20'000, 3000);
    const QByteArray patch = MakePatch(dir.path(), from, to);
    ASSERT_FALSE(patch.isEmpty()) << "bsdiff missing";
    WriteFile(dir.filePath("old"), from);
    WriteFile(dir.filePath("p"), patch);
    ASSERT_TRUE(ApplyBinaryPatch(dir.filePath("old"), dir.filePath("p"), dir.filePath("new")).Ok);
    EXPECT_EQ(ReadFile(dir.filePath("new")), to);

    const QList<QByteArray> damaged = {patch.left(40), "BSDIFF40" + QByteArray(24, '\xff'),
                                       patch.left(32) + Random(500, 9),
                                       QByteArray("not a patch at all, sorry!!!!!!!!")};
    for (const QByteArray& bad : damaged) {
        WriteFile(dir.filePath("bad"), bad);
        EXPECT_FALSE(ApplyBinaryPatch(dir.filePath("old"), dir.filePath("bad"), dir.filePath("new")).Ok);
    }
}

TEST_F(UpdateLayerTest, HelperSwapsThePackageAndRestartsIt)
{
    // The "new console" is a script that records that it ran.
    const QString ranFile = dir.filePath("ran");
    const QByteArray script = "#!/bin/sh\necho restarted \"$1\" > '" + ranFile.toUtf8() + "'\n";
    server.Serve("/linux/Kestova.Console-2.0.0.AppImage", script);
    server.Serve("/linux/releases.json",
                 "{\"packageId\":\"Kestova.Console\",\"releases\":[{\"version\":\"2.0.0\","
                 "\"full\":" +
                     AssetJson("Kestova.Console-2.0.0.AppImage", script) + "}]}");

    QProcess stand_in; // stands in for the running console whose exit the helper waits for
    stand_in.start("sleep", {"30"});
    ASSERT_TRUE(stand_in.waitForStarted());
    UpdateManagerOptions options = Options();
    options.ProcessToWaitFor = stand_in.processId();
    options.UpdaterProgram = QStringLiteral(KESTOVA_UPDATER_PROGRAM);
    UpdateManager manager(server.Url("/linux/"), options);
    const UpdateInfo info = Check(manager);
    ASSERT_EQ(Download(manager, info), QString());

    manager.WaitExitThenApplyUpdates(info.TargetFullRelease, true, {"--after-update"});
    QThread::msleep(300);
    EXPECT_EQ(ReadFile(packagePath), installed) << "swapped before the console exited";

    ::kill(pid_t(stand_in.processId()), SIGTERM);
    stand_in.waitForFinished();
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(ranFile) && clock.elapsed() < 10'000)
        QThread::msleep(50);
    EXPECT_EQ(ReadFile(packagePath), script);
    EXPECT_EQ(ReadFile(ranFile), "restarted --after-update\n");
}

} // namespace
