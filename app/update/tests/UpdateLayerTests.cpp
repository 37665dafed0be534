// The update layer end to end: feed and package downloads over a loopback HTTPS server with a certificate
// authority made for the test, size and SHA-256 checks, deltas made by Debian's bsdiff with the fallback
// to the full package, cancellation, stalls, and the updater helper swapping a package and restarting it.
#include "BinaryPatch.h"
#include "TestFeedServer.h"
#include "UpdateManager.h"

#include "AwaitTask.h"
#include "ChildProcess.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <limits>
#include <sys/stat.h>

using namespace Tarnivex::App::Updates;
using namespace std::chrono_literals;

namespace {

// Lower-case hex digits, the form written into the feed.
QByteArray Sha(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The same size and seed give the same bytes on every run, so a failure can be repeated. Random
// bytes hardly compress, which keeps package and patch sizes close to the amount of data that
// really differs.
QByteArray Random(int size, quint32 seed)
{
    QByteArray out(size, '\0');
    QRandomGenerator rng(seed);
    for (char& c : out)
        c = char(rng.bounded(256));
    return out;
}

// A short write counts as failure, not just a file that cannot be opened.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Gives empty bytes when the file cannot be opened. Callers that poll for a file, or read /proc
// entries of processes that may have ended, rely on this instead of handling an error.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs the bsdiff command and returns its patch, or empty bytes when it fails or takes longer than
// 30 seconds. The three file names are fixed, so a later call in the same folder overwrites them;
// the result is read into memory before that can happen.
QByteArray MakePatch(const QString& dir, const QByteArray& from, const QByteArray& to)
{
    const QString a = dir + "/patch-from", b = dir + "/patch-to", p = dir + "/patch.bsdiff";
    WriteFile(a, from);
    WriteFile(b, to);
    Kestova::Testing::TestProcess bsdiff;
    bsdiff.start("bsdiff", {a, b, p});
    if (!bsdiff.waitForFinished(30'000) || bsdiff.exitCode() != 0)
        return {};
    return ReadFile(p);
}

// The state letter (/proc/PID/stat) of the update helper that waits for that process ('S' while it sleeps
// between two looks at it), or 0 when no such helper runs.
char StateOfHelperWaitingFor(qint64 pid)
{
    // The kernel separates the arguments in cmdline with NUL bytes. Ending the searched text with
    // one too keeps process 12 from matching a helper that waits for process 123.
    const QByteArray waitArguments = QByteArray("--wait-pid") + '\0' + QByteArray::number(pid) + '\0';
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray command = ReadFile("/proc/" + entry + "/cmdline");
        const qsizetype programEnd = command.indexOf('\0');
        // The comparison starts right after the program name, so --wait-pid has to be the helper's
        // first argument. A process without a command line, such as a kernel thread, is skipped.
        if (programEnd < 0 || !command.mid(programEnd + 1).startsWith(waitArguments))
            continue;
        const QByteArray stat = ReadFile("/proc/" + entry + "/stat");
        // The second field of stat is the program name in parentheses, and that name may itself
        // contain a parenthesis or blanks. Searching from the end finds the real close: in "1234
        // (name) S 1" the state stands two characters after it.
        const qsizetype nameEnd = stat.lastIndexOf(')');
        if (nameEnd >= 0 && nameEnd + 2 < stat.size())
            return stat[nameEnd + 2];
    }
    return 0;
}

// Digest and size are computed from the body itself, so the entry agrees with what the server
// hands out when the same bytes are served. A base version is written for deltas and left out for
// full packages.
QByteArray AssetJson(const QString& file, const QByteArray& body, const QString& base = {})
{
    QByteArray json = "{\"file\":\"" + file.toUtf8() + "\",\"sha256\":\"" + Sha(body) +
                      "\",\"size\":" + QByteArray::number(body.size());
    if (!base.isEmpty())
        json += ",\"baseVersion\":\"" + base.toUtf8() + "\"";
    return json + "}";
}

// Gives each test its own folder, running server and installed package. A test usually publishes
// releases with ServeReleases, creates an UpdateManager from Options, and drives it through Check
// and Download, then looks at the staged file and at the paths the server was asked for.
class UpdateLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.Start()) << "openssl or listening failed";
        // The three versions are close relatives: v2 replaces 5,000 bytes of the installed
        // 200,000, and v3 adds 3,000 to v2 for a total of 203,000. The patches between them
        // therefore stay far smaller than a full package, and a delta update is worth choosing.
        installed = Random(200'000, 1);
        v2 = installed;
        v2.replace(1000, 5000, Random(5000, 2));
        v3 = v2;
        v3.append(Random(3000, 3));
        packagePath = dir.filePath("Kestova.Console.AppImage");
        ASSERT_TRUE(WriteFile(packagePath, installed));
    }

    // Names the package file as version 1.0.0, the base of the first delta that ServeReleases
    // publishes. The default limit of ten deltas leaves room for the chain of two.
    UpdateManagerOptions Options(int maxDeltas = 10)
    {
        UpdateManagerOptions o;
        o.MaximumDeltasBeforeFallback = maxDeltas;
        o.Install = Installation{packagePath, "1.0.0"};
        // The server's certificate comes from an authority made for this run, which the system
        // does not know; without this entry the HTTPS connection would be refused.
        o.ExtraCaCertificates = server.Authority();
        // Generous: only a stalled download waits for it, and that test sets its own.
        o.TransferTimeoutMs = 30'000;
        return o;
    }

    // Publishes 2.0.0 and 3.0.0 in one feed. With deltas, each release also carries a patch from
    // the version before it, so 1.0.0 reaches 3.0.0 in two steps. Without them the feed offers
    // full packages alone, and failures on that route cannot be covered by another.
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

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. When no update
    // is found, the test is marked as failed and goes on with an empty UpdateInfo.
    UpdateInfo Check(UpdateManager& manager)
    {
        auto info = Kestova::Testing::Await(manager.CheckForUpdatesAsync());
        EXPECT_TRUE(info.has_value());
        return info.value_or(UpdateInfo{});
    }

    // Turns the outcome into text: empty on success, the error's message on an UpdateError. Other
    // exceptions pass through and fail the test. Progress values are appended to `percents`, which
    // is not cleared here, so a test that downloads repeatedly and checks the order has to clear
    // it first.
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
    // The chain is in the order of application: the first delta starts from the installed version,
    // the second from the result of the first.
    ASSERT_EQ(info.DeltasToTarget.size(), 2);
    EXPECT_EQ(info.DeltasToTarget[0].BaseVersion, "1.0.0");
    EXPECT_EQ(info.DeltasToTarget[1].BaseVersion, "2.0.0");
}

TEST_F(UpdateLayerTest, DeltasRebuildTheFullPackage)
{
    ServeReleases(true);
    // The base address has no final slash here, unlike in the other tests; both forms must lead to
    // the same files.
    UpdateManager manager(server.Url("/linux"), Options());
    const UpdateInfo info = Check(manager);
    EXPECT_EQ(Download(manager, info), QString());
    EXPECT_EQ(ReadFile(manager.StagedPackagePath()), v3);
    // Correct contents alone would not show how they came about. That the full package was never
    // requested proves that it was rebuilt from deltas.
    EXPECT_FALSE(server.Requests().contains("/linux/Kestova.Console-3.0.0.AppImage"));
    ASSERT_FALSE(percents.isEmpty());
    EXPECT_EQ(percents.last(), 100);
    // Progress may repeat a value but must not go back, even though the work spans two downloads
    // and two patch steps.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
}

TEST_F(UpdateLayerTest, FallsBackToTheFullPackage)
{
    struct Case {
        const char* name;
        int maxDeltas;
        bool breakDelta;
    };
    // The chain has two deltas, so a limit of 1 is one too few, while -1 turns deltas off. In the
    // first case the chain is within the limit, but its second file answers 404.
    for (const Case& c : {Case{"missing delta", 10, true}, Case{"too many deltas", 1, false},
                          Case{"deltas refused", -1, false}}) {
        SCOPED_TRACE(c.name);
        // Clears the log so that the request for the full package seen below belongs to this case.
        // Publishing again also restores the delta that the first case removes.
        server.ClearRequests();
        ServeReleases(true);
        if (c.breakDelta)
            server.Remove("/linux/Kestova.Console-3.0.0.delta");
        UpdateManager manager(server.Url("/linux/"), Options(c.maxDeltas));
        const UpdateInfo info = Check(manager);
        EXPECT_EQ(Download(manager, info), QString());
        EXPECT_EQ(ReadFile(manager.StagedPackagePath()), v3);
        EXPECT_TRUE(server.Requests().contains("/linux/Kestova.Console-3.0.0.AppImage"));
    }
}

TEST_F(UpdateLayerTest, RefusesPackagesThatDoNotMatchTheFeed)
{
    // Without deltas the full package is the only route, so a refusal cannot be hidden by a second
    // way to the same result.
    ServeReleases(false);
    UpdateManager manager(server.Url("/linux/"), Options());
    UpdateInfo info = Check(manager);
    const QString staged = manager.StagedPackagePath();

    // The information is altered after a successful check, which has the effect of a feed that
    // describes a different file. The server still sends the real one, and nothing may be left at
    // the staged path.
    UpdateInfo wrongHash = info;
    wrongHash.TargetFullRelease.Sha256 = QString(64, u'0');
    EXPECT_TRUE(Download(manager, wrongHash).contains("SHA-256"));
    EXPECT_FALSE(QFile::exists(staged));

    // One byte less and one byte more than the real size: a download has to fail whether the body
    // is longer or shorter than announced.
    for (qint64 delta : {-1, 1}) {
        UpdateInfo wrongSize = info;
        wrongSize.TargetFullRelease.Size += delta;
        EXPECT_FALSE(Download(manager, wrongSize).isEmpty()) << delta;
        EXPECT_FALSE(QFile::exists(staged));
    }
}

TEST_F(UpdateLayerTest, DeltasLargerThanTheFullPackageAreNotDownloaded)
{
    // Sizes come from the feed: their sum is checked, never left to overflow.
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    ServeReleases(true);
    UpdateManager manager(server.Url("/linux/"), Options());
    const UpdateInfo offered = Check(manager);
    ASSERT_EQ(offered.DeltasToTarget.size(), 2);
    const qint64 full = offered.TargetFullRelease.Size;
    // The first two pairs do not fit a signed 64-bit sum; wrapped round, they would come out
    // negative and seem smaller than the full package. The third is the nearest miss: for 203,000
    // bytes it is 101,500 + 101,501 = 203,001, one more than the full package.
    for (const auto& [first, second] :
         {std::pair{most, most}, std::pair{most, qint64(1)}, std::pair{full / 2, full - full / 2 + 1}}) {
        SCOPED_TRACE(testing::Message() << first << " + " << second);
        server.ClearRequests();
        percents.clear();
        UpdateInfo info = offered;
        info.DeltasToTarget[0].Size = first;
        info.DeltasToTarget[1].Size = second;
        EXPECT_EQ(Download(manager, info), QString());
        EXPECT_EQ(ReadFile(manager.StagedPackagePath()), v3);
        // Comparing the whole list, not just looking for one path, shows that no delta was tried
        // before the full package.
        EXPECT_EQ(server.Requests(), QStringList{"/linux/Kestova.Console-3.0.0.AppImage"});
        ASSERT_FALSE(percents.isEmpty());
        EXPECT_EQ(percents.last(), 100);
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    }
}

TEST_F(UpdateLayerTest, StagingIsAFolderOfItsOwnAndNeverWritesThroughLinks)
{
    ServeReleases(true);
    UpdateManager manager(server.Url("/linux/"), Options());
    const UpdateInfo info = Check(manager);
    const QString staging = manager.StagingFolder();
    // Stands for data outside the staging folder. Its one file and its permissions must come
    // through both downloads unchanged.
    const QString victim = dir.filePath("victim");
    ASSERT_TRUE(QDir().mkpath(victim));
    const QString victimFile = victim + "/file";
    ASSERT_TRUE(WriteFile(victimFile, "keep"));
    // lstat looks at the entry itself and not at what a link points to, so a staging folder that
    // is still a link gives -1. Otherwise the result holds the permission bits, with the set-id
    // and sticky bits included.
    auto folderMode = [&] {
        struct stat st {};
        EXPECT_EQ(::lstat(QFile::encodeName(staging).constData(), &st), 0);
        return S_ISDIR(st.st_mode) ? int(st.st_mode & 07777) : -1;
    };

    // The staging folder is a link to another folder.
    ASSERT_TRUE(QFile::link(victim, staging));
    EXPECT_EQ(Download(manager, info), QString());
    EXPECT_EQ(folderMode(), 0700);
    EXPECT_EQ(ReadFile(manager.StagedPackagePath()), v3);
    EXPECT_EQ(QDir(victim).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System),
              QStringList{"file"});
    // Narrowing to 0700 through the link would have taken the execute bit for others away from the
    // target folder; that it is still there shows that the change did not reach it.
    EXPECT_EQ(QFileInfo(victim).permissions() & QFile::ExeOther, QFile::ExeOther);

    // Links inside a wide staging folder, under every name a staged file has had.
    ASSERT_TRUE(QDir(staging).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(staging));
    // Qt keeps permissions as four hex digits, for owner, current user, group and others, so
    // 0x7777 opens the folder to everyone. The download has to bring it back to 0700.
    ASSERT_TRUE(QFile::setPermissions(staging, QFileDevice::Permissions(0x7777)));
    for (const QString& name :
         {info.TargetFullRelease.FileName + ".part", info.DeltasToTarget[0].FileName + ".part",
          info.DeltasToTarget[1].FileName + ".part", QString("2.0.0.rebuilt"), QString("3.0.0.rebuilt"),
          QString("console.package.part"), QString("delta-1.patch.part"), QString("delta-2.patch.part"),
          QString("rebuilt-1.package"), QString("rebuilt-2.package")})
        ASSERT_TRUE(QFile::link(victimFile, staging + "/" + name)) << name.toStdString();
    EXPECT_EQ(Download(manager, info), QString());
    EXPECT_EQ(folderMode(), 0700);
    EXPECT_EQ(ReadFile(manager.StagedPackagePath()), v3);
    // If a staged file had been opened through its link, this file would have been overwritten or
    // cut short.
    EXPECT_EQ(ReadFile(victimFile), "keep");
    // Of the planted links and the intermediate files nothing stays behind; the finished package
    // is the sole entry.
    EXPECT_EQ(QDir(staging).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System),
              QStringList{"console.package"});
}

TEST_F(UpdateLayerTest, StalledAndCancelledDownloadsEnd)
{
    ServeReleases(false);
    UpdateManagerOptions options = Options();
    // Short, because the test really waits this long for the stalled download to be given up.
    options.TransferTimeoutMs = 300;
    UpdateManager manager(server.Url("/linux/"), options);
    const UpdateInfo info = Check(manager);

    // Set after the check, so the feed itself arrives normally. The client gets 1,000 of the
    // 203,000 announced bytes on a connection that stays open, so the transfer timeout has to end
    // it.
    server.StallAfter("/linux/Kestova.Console-3.0.0.AppImage", 1000);
    EXPECT_FALSE(Download(manager, info).isEmpty());

    std::stop_source stop;
    // Stopped before the download begins, so the token is already set when the manager first sees
    // it. A cancelled download is reported as an error and not as success.
    stop.request_stop();
    EXPECT_FALSE(Download(manager, info, stop.get_token()).isEmpty());
}

TEST_F(UpdateLayerTest, UnreadableFeedsAndNotInstalledFail)
{
    UpdateManager manager(server.Url("/linux/"), Options());
    // In turn: a comma after the last member, another package's feed, a top level that is not an
    // object, and a version whose suffix would lead out of a folder if used in a path. Each
    // replaces the one before at the same address.
    for (const QByteArray& feed :
         {QByteArray("{\"packageId\":\"Kestova.Console\",\"releases\":[],}"),
          QByteArray("{\"packageId\":\"Other\",\"releases\":[]}"), QByteArray("[]"),
          "{\"packageId\":\"Kestova.Console\",\"releases\":[{\"version\":\"2.0.0-../../x\",\"full\":" +
              AssetJson("a.AppImage", "x") + "}]}"}) {
        server.Serve("/linux/releases.json", feed);
        EXPECT_THROW(Kestova::Testing::Await(manager.CheckForUpdatesAsync()), UpdateError)
            << feed.toStdString();
    }
    // From here the feed answers 404, which must surface as the same kind of error as an
    // unreadable feed.
    server.Remove("/linux/releases.json");
    EXPECT_THROW(Kestova::Testing::Await(manager.CheckForUpdatesAsync()), UpdateError);

    UpdateManagerOptions none = Options();
    // With no installation given and APPIMAGE taken out of the environment, nothing names a
    // package. Clearing the variable matters when the tests are themselves started from an
    // AppImage.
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
    // Detect reads variables through the function it is given, so the test can change them without
    // touching the environment of the process. It captures `env` by reference, so later changes to
    // the table show at the next call.
    auto detect = [&] { return Installation::Detect([&](const char* n) { return env.value(n); }); };

    EXPECT_FALSE(detect().has_value()); // no marker
    // The marker lies in the mounted folder and supplies the version, while the path of the
    // package comes from APPIMAGE. Both are needed.
    WriteFile(mount + "/kestova-console.package", R"({"packageId":"Kestova.Console","version":"1.2.3"})");
    ASSERT_TRUE(detect().has_value());
    EXPECT_EQ(detect()->Version, "1.2.3");
    EXPECT_EQ(detect()->PackagePath, image);
    // The marker is still in place, so the relative path alone causes the refusal.
    env["APPIMAGE"] = "relative/console.AppImage";
    EXPECT_FALSE(detect().has_value());
}

TEST(BinaryPatchTest, AppliesBsdiffAndRefusesDamage)
{
    QTemporaryDir dir;
    const QByteArray from = Random(50'000, 7);
    // An insertion near the start and a removal further on shift most of the data, so the patch
    // has to copy from changing offsets. The result has 50,000 + 777 - 3,000 = 47,777 bytes, so
    // its length differs from the input too.
    QByteArray to = from;
    to.insert(100, Random(777, 8));
    to.remove(20'000, 3000);
    const QByteArray patch = MakePatch(dir.path(), from, to);
    ASSERT_FALSE(patch.isEmpty()) << "bsdiff missing";
    WriteFile(dir.filePath("old"), from);
    WriteFile(dir.filePath("p"), patch);
    ASSERT_TRUE(ApplyBinaryPatch(dir.filePath("old"), dir.filePath("p"), dir.filePath("new")).Ok);
    EXPECT_EQ(ReadFile(dir.filePath("new")), to);
    // The output is always a new file: one that stands already, or a link, is not written through.
    EXPECT_FALSE(ApplyBinaryPatch(dir.filePath("old"), dir.filePath("p"), dir.filePath("new")).Ok);
    WriteFile(dir.filePath("victim"), "keep");
    ASSERT_TRUE(QFile::link(dir.filePath("victim"), dir.filePath("link")));
    EXPECT_FALSE(ApplyBinaryPatch(dir.filePath("old"), dir.filePath("p"), dir.filePath("link")).Ok);
    EXPECT_EQ(ReadFile(dir.filePath("victim")), "keep");

    // A bsdiff patch opens with a 32-byte header: eight bytes of magic and three lengths. The
    // samples are a patch cut off shortly after that header, a header whose lengths are negative,
    // a sound header followed by noise, and text without the magic.
    const QList<QByteArray> damaged = {patch.left(40), "BSDIFF40" + QByteArray(24, '\xff'),
                                       patch.left(32) + Random(500, 9),
                                       QByteArray("not a patch at all, sorry!!!!!!!!")};
    for (const QByteArray& bad : damaged) {
        WriteFile(dir.filePath("bad"), bad);
        // An output file that already exists is a reason for refusal in itself, so it is removed
        // to leave the damage as the cause.
        QFile::remove(dir.filePath("new"));
        EXPECT_FALSE(ApplyBinaryPatch(dir.filePath("old"), dir.filePath("bad"), dir.filePath("new")).Ok);
    }
}

TEST_F(UpdateLayerTest, HelperSwapsThePackageAndRestartsIt)
{
    // The "new console" is a script that records that it ran.
    const QString ranFile = dir.filePath("ran");
    // The script writes its first argument too, so the file shows both that the new package was
    // started and that the restart argument reached it.
    const QByteArray script = "#!/bin/sh\necho restarted \"$1\" > '" + ranFile.toUtf8() + "'\n";
    // The feed offers the real package under the helper's own name: a name from the feed is only where to
    // download, never the name of a staged file, so the helper cannot be swapped in by mistake.
    server.Serve("/linux/kestova-console-updater", script);
    server.Serve("/linux/releases.json",
                 "{\"packageId\":\"Kestova.Console\",\"releases\":[{\"version\":\"2.0.0\","
                 "\"full\":" +
                     AssetJson("kestova-console-updater", script) + "}]}");

    Kestova::Testing::TestProcess
        stand_in; // stands in for the running console whose exit the helper waits for
    stand_in.start("sleep", {"120"});
    ASSERT_TRUE(stand_in.waitForStarted());
    UpdateManagerOptions options = Options();
    // Without this the helper would have to wait for the test process, which does not exit before
    // the checks are done.
    options.ProcessToWaitFor = stand_in.processId();
    options.UpdaterProgram = QStringLiteral(KESTOVA_UPDATER_PROGRAM);
    UpdateManager manager(server.Url("/linux/"), options);
    const UpdateInfo info = Check(manager);
    ASSERT_EQ(Download(manager, info), QString());

    manager.WaitExitThenApplyUpdates(info.TargetFullRelease, true, {"--after-update"});
    // Seen asleep in its wait for the stand-in: a helper that did not wait would have swapped the package
    // and become the restarted script without ever sleeping as the helper.
    ASSERT_TRUE(Kestova::Testing::WaitUntil(
        [&] { return StateOfHelperWaitingFor(stand_in.processId()) == 'S'; }, 60s))
        << "the helper was never seen waiting for the console";
    EXPECT_EQ(ReadFile(packagePath), installed) << "swapped before the console exited";

    ::kill(pid_t(stand_in.processId()), SIGTERM);
    // The helper waits for a process id, and a killed child keeps its id until its parent collects
    // it, which has happened once this returns.
    ASSERT_TRUE(stand_in.waitForFinished(10'000));
    EXPECT_TRUE(
        Kestova::Testing::WaitUntil([&] { return ReadFile(ranFile) == "restarted --after-update\n"; }, 60s));
    // The old package has been replaced at its own path, so whatever starts the console from there
    // gets the new one.
    EXPECT_EQ(ReadFile(packagePath), script);
}

} // namespace
