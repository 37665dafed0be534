// The update gate end to end over loopback HTTPS: the release feed and the signed manifest side by side,
// signed with a throwaway release key; refusals land in the error sink under "mise à jour".
#include "AppUpdate.h"
#include "AwaitTask.h"
#include "ManualTimeSource.h"
#include "ReleaseKeys.h"
#include "TestFeedServer.h"
#include "WaitUntil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Tarnivex::App;
using Kestova::Testing::Await;
using Kestova::Testing::WaitUntil;
using Tarnivex::Contracts::ConsoleUpdateDelta;

namespace {

// The hex digits come out in lower case, which is what the feed carries; the upper-case manifest
// case relies on that difference.
QByteArray Sha(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// One call of the error sink, with the exception already reduced to its text so that tests can
// compare it.
struct Logged {
    QString category;
    QString message;
};

// The test's clock, counting the timers started on it.
class CountingClock final : public Tarnivex::Core::TimeSource {
public:
    std::int64_t GetTimestamp() const override { return manual.GetTimestamp(); }
    std::int64_t TimestampFrequency() const override { return manual.TimestampFrequency(); }
    QDateTime GetUtcNow() const override { return manual.GetUtcNow(); }
    std::unique_ptr<Tarnivex::Core::TimerHandle> StartTimer(std::chrono::nanoseconds delay,
                                                            std::function<void()> fire) override
    {
        // Counting starts lets a test see that a piece of data has restarted the inactivity timer,
        // which is otherwise invisible from outside.
        ++started;
        return manual.StartTimer(delay, std::move(fire));
    }

    Kestova::Testing::ManualTimeSource manual;
    int started = 0;
};

// Gives each test its own HTTPS server, release key and temporary folder holding an installed
// version 1.0.0. A test usually calls Publish to put a feed, package and manifest on the server,
// builds an AppUpdate from Settings, then runs Find and perhaps an install. Errors collect in log,
// which a test reads to tell a refusal from a quiet result.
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

    // An empty feed selects the server's normal address, so a test that wants no feed at all has
    // to reset FeedUrl afterwards.
    AppUpdateSettings Settings(const QString& feed = {})
    {
        AppUpdateSettings s;
        s.FeedUrl = feed.isEmpty() ? server.Url("/linux/").toString() : feed;
        s.TrustedKeys = {key.PublicKeyLine()};
        // Naming the installation explicitly keeps the tests independent of the environment
        // variables from which it would otherwise be detected.
        s.ManagerOptions.Install = Updates::Installation{packagePath, "1.0.0"};
        s.ManagerOptions.ExtraCaCertificates = server.Authority();
        s.ManagerOptions.UpdaterProgram = QStringLiteral(KESTOVA_UPDATER_PROGRAM);
        // Generous: only a stalled download waits for it.
        s.ManagerOptions.TransferTimeoutMs = 30'000;
        return s;
    }

    // One release 2.0.0, optionally with a delta from 1.0.0, and its manifest.
    void Publish(const QString& manifestSha, qint64 manifestSize, bool withDelta = false,
                 bool deltaInManifest = true)
    {
        // The feed's hash and size come from the package itself, while the manifest takes its
        // values from the arguments, so a test can make the two disagree.
        const QByteArray sha = Sha(package);
        const QByteArray delta = "delta-bytes";
        QByteArray release = "{\"version\":\"2.0.0\",\"full\":{\"file\":\"K-2.0.0.AppImage\",\"sha256\":\"" +
                             sha + "\",\"size\":" + QByteArray::number(package.size()) + "}";
        if (withDelta)
            release += ",\"delta\":{\"file\":\"K-2.0.0.delta\",\"sha256\":\"" + Sha(delta) +
                       "\",\"size\":" + QByteArray::number(delta.size()) + ",\"baseVersion\":\"1.0.0\"}";
        server.Serve("/linux/releases.json",
                     "{\"packageId\":\"Kestova.Console\",\"releases\":[" + release + "}]}");
        server.Serve("/linux/K-2.0.0.AppImage", package);
        server.Serve("/linux/K-2.0.0.delta", delta);

        // The signature covers the values that were passed in, even wrong ones. A manifest with a
        // wrong size is therefore still correctly signed, and its refusal must come from the
        // comparison with the feed. The closing brace is added only when serving, which leaves
        // room for the delta list.
        QByteArray manifest =
            "{\"version\":\"2.0.0\",\"sha256\":\"" + manifestSha.toUtf8() +
            "\",\"size\":" + QByteArray::number(manifestSize) + ",\"signature\":\"" +
            key.Sign(ConsoleUpdate::SignedPayload("2.0.0", manifestSha, manifestSize)).toUtf8() + "\"";
        if (withDelta && deltaInManifest) {
            // The delta list has a signature of its own, whose payload also includes the version
            // and the hash of the full package.
            const QList<ConsoleUpdateDelta> listed = {
                {"2.0.0", QString::fromLatin1(Sha(delta)), delta.size()}};
            manifest += ",\"deltas\":[{\"version\":\"2.0.0\",\"sha256\":\"" + Sha(delta) +
                        "\",\"size\":" + QByteArray::number(delta.size()) + "}],\"deltasSignature\":\"" +
                        key.Sign(ConsoleUpdate::DeltasPayload("2.0.0", manifestSha, listed)).toUtf8() + "\"";
        }
        server.Serve("/linux/console-update.json", manifest + "}");
    }

    UpdateSearch Find(AppUpdate& update) { return Await(update.FindAsync(Sink())); }

    // Only the inactivity limit ends a slow download: the transfer time-out is far away.
    AppUpdateSettings WithInactivityLimit(std::chrono::milliseconds limit)
    {
        AppUpdateSettings settings = Settings();
        settings.InactivityLimit = limit;
        settings.ManagerOptions.TransferTimeoutMs = 60'000;
        return settings;
    }

    UpdateErrorSink Sink()
    {
        return [this](const QString& c, std::exception_ptr e) {
            try {
                // Rethrowing is how the text is reached inside an exception_ptr. Only
                // std::exception types are caught here; anything else would leave the sink.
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
    // Three ways to have no usable feed: plain HTTP, an address without scheme or host, and none
    // at all, for which the empty string stands in.
    for (const QString& feed :
         {QStringLiteral("http://localhost/linux/"), QStringLiteral("/linux/"), QString()}) {
        AppUpdateSettings settings = Settings();
        settings.FeedUrl = feed.isEmpty() ? std::nullopt : std::optional(feed);
        AppUpdate update(settings);
        EXPECT_EQ(Find(update).Result, UpdateSearchResult::NotInstalled) << feed.toStdString();
    }
    // No request may reach the server and nothing may be logged: such a configuration counts as
    // not installed, not as an error.
    EXPECT_TRUE(server.Requests().isEmpty());
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(AppUpdateTest, AcceptsOnlyWhatTheSignedManifestDescribes)
{
    const QString sha = QString::fromLatin1(Sha(package));
    struct Case {
        const char* name;
        QString feed;
        QString manifestSha;
        qint64 manifestSize;
        bool emptyKeys;
        UpdateSearchResult expected;
    };
    // The first case also ends the feed address with two slashes, and the manifest must still be
    // requested under the single-slash path. In the other two the manifest is correctly signed,
    // but either describes 5001 bytes instead of 5000 or finds no key to be checked against.
    const Case cases[] = {
        {"sha in upper case", "/linux//", sha.toUpper(), package.size(), false,
         UpdateSearchResult::Available},
        {"size off by one", "/linux/", sha, package.size() + 1, false, UpdateSearchResult::Failed},
        {"no trusted key", "/linux/", sha, package.size(), true, UpdateSearchResult::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // Requests and log entries are cleared for each case, since otherwise an earlier round
        // could satisfy the checks below.
        server.ClearRequests();
        Publish(c.manifestSha, c.manifestSize);
        AppUpdateSettings settings = Settings(server.Url(c.feed).toString());
        if (c.emptyKeys)
            settings.TrustedKeys.clear();
        AppUpdate update(settings);
        const UpdateSearch search = Find(update);
        EXPECT_EQ(search.Result, c.expected);
        EXPECT_TRUE(server.Requests().contains("/linux/console-update.json"));
        if (c.expected == UpdateSearchResult::Available) {
            ASSERT_TRUE(search.Update);
            EXPECT_EQ(search.Update->Version(), "2.0.0");
            EXPECT_TRUE(log.isEmpty());
        } else {
            ASSERT_EQ(log.size(), 1);
            EXPECT_EQ(log[0].category, "mise à jour");
            EXPECT_EQ(log[0].message,
                      "Version 2.0.0 refusée : manifeste signé absent, faux, ou qui ne décrit pas ce "
                      "paquet.");
        }
    }
}

TEST_F(AppUpdateTest, ManifestIsBoundedTo4096Bytes)
{
    const QString sha = QString::fromLatin1(Sha(package));
    Publish(sha, package.size());
    QByteArray manifest = server.Files().value("/linux/console-update.json");
    // Removes the closing brace so that a padding field can be appended; it is restored together
    // with the closing quote.
    manifest.chop(1);
    manifest += ",\"pad\":\"";
    // The 2 accounts for that quote and brace. If the text were 300 bytes long here, 3794 fill
    // bytes would give 300 + 3794 + 2 = 4096.
    const qsizetype fill = 4096 - manifest.size() - 2;
    manifest += QByteArray(fill, 'x') + "\"}";
    ASSERT_EQ(manifest.size(), 4096);
    server.Serve("/linux/console-update.json", manifest);
    AppUpdate update(Settings());
    EXPECT_EQ(Find(update).Result, UpdateSearchResult::Available);

    // Inserting before the last two characters puts the byte inside the padding string. The JSON
    // stays valid and the signed values stay the same, so the length of 4097 is the only reason
    // left to refuse it.
    manifest.insert(manifest.size() - 2, "x");
    server.Serve("/linux/console-update.json", manifest);
    EXPECT_EQ(Find(update).Result, UpdateSearchResult::Failed);
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].category, "mise à jour");

    // A manifest that cannot be fetched is refused like a bad one. The log is not cleared in
    // between, so the count rises from one to two.
    server.Remove("/linux/console-update.json");
    EXPECT_EQ(Find(update).Result, UpdateSearchResult::Failed);
    EXPECT_EQ(log.size(), 2);
}

TEST_F(AppUpdateTest, DeltasNeedTheSignedDeltaList)
{
    const QString sha = QString::fromLatin1(Sha(package));
    Publish(sha, package.size(), true, true);
    AppUpdate update(Settings());
    const UpdateSearch covered = Find(update);
    ASSERT_EQ(covered.Result, UpdateSearchResult::Available);
    // 10 is the default limit, left in place because the signed list covers the delta.
    EXPECT_EQ(covered.Update->Manager->MaximumDeltasBeforeFallback(), 10);
    EXPECT_EQ(covered.Update->Update->DeltasToTarget.size(), 1);

    // The feed still offers the delta but the manifest no longer lists it. The update stays
    // available with the limit at -1, which makes the manager fetch the full package, and nothing
    // is logged because this is no failure.
    Publish(sha, package.size(), true, false);
    const UpdateSearch fullOnly = Find(update);
    ASSERT_EQ(fullOnly.Result, UpdateSearchResult::Available);
    EXPECT_EQ(fullOnly.Update->Manager->MaximumDeltasBeforeFallback(), -1);
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(AppUpdateTest, InstallDownloadsReportsAndHandsOverToTheHelper)
{
    Publish(QString::fromLatin1(Sha(package)), package.size());
    AppUpdate update(Settings());
    const UpdateSearch search = Find(update);
    ASSERT_TRUE(search.Update);

    QStringList texts;
    // The close callback only sets a flag, so the test process stays alive where the console would
    // shut down.
    bool closed = false;
    const bool started = Await(update.InstallAsync(
        *search.Update, [&](QString t) { texts << t; }, Sink(), [&] { closed = true; }));
    EXPECT_TRUE(started);
    EXPECT_TRUE(closed);
    // A lower bound, because the number of percentage texts depends on how the data is split up on
    // arrival. Only the first text, the 100 % text and the last one are certain.
    ASSERT_GE(texts.size(), 3);
    EXPECT_EQ(texts.first(), "Downloading version 2.0.0…");
    EXPECT_TRUE(texts.contains("Downloading version 2.0.0: 100 %"));
    EXPECT_EQ(texts.last(), "Installing version 2.0.0…");
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(AppUpdateTest, SilentDownloadIsAbandoned)
{
    Publish(QString::fromLatin1(Sha(package)), package.size());
    // The server falls silent after 100 of the 5000 bytes. With 300 ms of allowed inactivity
    // against a transfer time-out of 60 seconds, the inactivity limit is what ends the download.
    server.StallAfter("/linux/K-2.0.0.AppImage", 100);
    AppUpdate update(WithInactivityLimit(std::chrono::milliseconds(300)));
    const UpdateSearch search = Find(update);
    ASSERT_TRUE(search.Update);
    bool closed = false;
    EXPECT_FALSE(Await(update.InstallAsync(*search.Update, {}, Sink(), [&] { closed = true; })));
    EXPECT_FALSE(closed);
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].category, "mise à jour");
}

TEST_F(AppUpdateTest, SlowDownloadGoesOnWhileBytesArrive)
{
    // 98 % at once, then the next 1 % in 50 small pieces, between two of which the inactivity clock moves by
    // all but a millisecond of the limit: no whole percent changes for fifty times the limit, yet every
    // piece arrives within it.
    package = QByteArray(100'000, 'p');
    Publish(QString::fromLatin1(Sha(package)), package.size());
    // Bytes 98,000 to 99,000 go out 20 at a time, which makes 1000 / 20 = 50 pieces, each sent
    // only when the test asks for it.
    server.Trickle("/linux/K-2.0.0.AppImage", 98'000, 99'000, 20);
    CountingClock clock;
    AppUpdateSettings settings = WithInactivityLimit(std::chrono::seconds(60));
    // Only the address is handed over, so the clock is declared before the AppUpdate and is
    // destroyed after it.
    settings.Time = &clock;
    AppUpdate update(settings);
    const UpdateSearch search = Find(update);
    ASSERT_TRUE(search.Update);
    QStringList texts;
    bool closed = false;
    // Not awaited yet: the download has to be under way while the loop below feeds it and moves
    // the clock.
    auto install = update.InstallAsync(
        *search.Update, [&](QString t) { texts << t; }, Sink(), [&] { closed = true; });
    ASSERT_TRUE(WaitUntil([&] { return server.Trickling(); }));
    int pieces = 0;
    while (server.Trickling()) {
        // Each piece restarts the inactivity timer once it has arrived.
        const int started = clock.started;
        ASSERT_TRUE(server.SendPiece());
        ++pieces;
        ASSERT_TRUE(WaitUntil([&] { return clock.started > started; })) << "piece " << pieces;
        // Moves 59.999 of the allowed 60 seconds, and only after the restart was seen. Advancing
        // earlier would add to the previous timer's time and could end the download. Over 50
        // pieces this comes to almost 3000 seconds.
        clock.manual.Advance(settings.InactivityLimit - std::chrono::milliseconds(1));
    }
    EXPECT_EQ(pieces, 50);
    EXPECT_TRUE(Await(std::move(install)));
    EXPECT_TRUE(closed);
    EXPECT_TRUE(log.isEmpty()) << (log.isEmpty() ? std::string() : log[0].message.toStdString());
    // After 49 pieces 98,980 of 100,000 bytes have arrived, still 98 whole percent. The text must
    // nevertheless appear once only, although progress is reported for each piece.
    EXPECT_EQ(texts.count("Downloading version 2.0.0: 98 %"), 1);
}

} // namespace
