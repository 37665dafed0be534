// The updates block against a loopback HTTPS feed: busy state, install permission, failure and
// up-to-date status lines.
#include "AwaitTask.h"
#include "ReleaseKeys.h"
#include "SignalWait.h"
#include "TestFeedServer.h"
#include "UpdateOptionsViewModel.h"
#include "localization/DevicesTexts.h"
#include "localization/OptionsTexts.h"
#include "server/http/ClientInfo.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Tarnivex::App;
using Tarnivex::Localization::OptionsTexts;

namespace {

// Lowercase hex, 64 characters whatever the input: the feed documents carry the hash as JSON text,
// and the signed payload takes the same text.
QByteArray Sha(const QByteArray& b)
{
    return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex();
}

// Waits for the page's check or install to end: it is busy until then.
bool NotBusy(const UpdateOptionsViewModel& model)
{
    // The condition asks for idle, not merely for a change of the flag. Callers assert the result,
    // since the checks that follow mean nothing while the work still runs.
    return Kestova::Testing::WaitForSignal(&model, &UpdateOptionsViewModel::isBusyChanged,
                                           [&] { return !model.IsBusy(); });
}

// Each test gets a fresh temporary folder, loopback server and signing key, so that no feed,
// package or log is carried from one test to the next.
class UpdateOptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start());
        packagePath = dir.filePath("K.AppImage");
        QFile f(packagePath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Differs from the served package of 3000 times 'n'. The file closes as SetUp returns,
        // before a test body runs.
        f.write("installed");
    }

    // Publishes one release and returns an updater that reads it. Against the installed 1.0.0,
    // 99.0.0 is newer and gets offered, while 0.0.1 is older and leaves the console up to date.
    std::shared_ptr<AppUpdate> Update(bool offerRelease)
    {
        // The size stands in four places: here, in both JSON documents and in the signed payload.
        // They have to change together.
        const QByteArray package(3000, 'n');
        const QString version = offerRelease ? "99.0.0" : "0.0.1";
        server.Serve("/f/releases.json", "{\"packageId\":\"Kestova.Console\",\"releases\":[{\"version\":\"" +
                                             version.toUtf8() +
                                             "\",\"full\":{\"file\":\"K.AppImage\",\"sha256\":\"" +
                                             Sha(package) + "\",\"size\":3000}}]}");
        server.Serve("/f/K.AppImage", package);
        // Signs the same version, hash and size that console-update.json states; a difference in
        // one of them would make the signature wrong for the document.
        const QString sig =
            key.Sign(ConsoleUpdate::SignedPayload(version, QString::fromLatin1(Sha(package)), 3000));
        server.Serve("/f/console-update.json", "{\"version\":\"" + version.toUtf8() + "\",\"sha256\":\"" +
                                                   Sha(package) + "\",\"size\":3000,\"signature\":\"" +
                                                   sig.toUtf8() + "\"}");
        AppUpdateSettings s;
        s.FeedUrl = server.Url("/f/").toString();
        s.TrustedKeys = {key.PublicKeyLine()};
        s.ManagerOptions.Install = Updates::Installation{packagePath, "1.0.0"};
        // The loopback server's certificate comes from its own authority, which the system does
        // not know.
        s.ManagerOptions.ExtraCaCertificates = server.Authority();
        s.ManagerOptions.UpdaterProgram = QStringLiteral(KESTOVA_UPDATER_PROGRAM);
        // Short, so that the stalled download fails within the test's wait.
        s.InactivityLimit = std::chrono::milliseconds(300);
        return std::make_shared<AppUpdate>(s);
    }

    QTemporaryDir dir;
    TestFeedServer server;
    TestReleaseKey key;
    QString packagePath;
    // Built from `dir`, so it must stay declared after it.
    ErrorLog log{dir.filePath("logs/errors.log")};
};

TEST_F(UpdateOptionsTest, CheckFindsAnUpdateThatWaitsForSessionsToEnd)
{
    bool customerConnected = true;
    // The permission callback reads the flag by reference, so the test can change the answer later
    // on the same model.
    UpdateOptionsViewModel model([&] { return !customerConnected; }, [] {}, log, Update(true));
    EXPECT_FALSE(model.HasStatus());
    model.CheckCommand()->execute();
    EXPECT_TRUE(model.IsBusy());
    EXPECT_FALSE(model.CheckCommand()->CanExecute());
    EXPECT_FALSE(model.InstallCommand()->CanExecute());
    EXPECT_EQ(model.Status(), OptionsTexts::UpdateSearching());

    ASSERT_TRUE(NotBusy(model));
    EXPECT_TRUE(model.HasUpdate());
    EXPECT_EQ(model.Status(), OptionsTexts::UpdateAvailable("99.0.0"));
    EXPECT_TRUE(model.InstallBlocked());
    EXPECT_FALSE(model.InstallCommand()->CanExecute());

    customerConnected = false;
    // Changing the flag raises no signal; the model has to be told to ask again.
    model.refreshInstall();
    EXPECT_FALSE(model.InstallBlocked());
    EXPECT_TRUE(model.InstallCommand()->CanExecute());
}

TEST_F(UpdateOptionsTest, StalledInstallOffersTheCheckAgain)
{
    bool closed = false;
    UpdateOptionsViewModel model([] { return true; }, [&] { closed = true; }, log, Update(true));
    model.CheckCommand()->execute();
    ASSERT_TRUE(NotBusy(model));
    ASSERT_TRUE(model.HasUpdate());
    // Set only once the check has succeeded, so that the failure falls in the installation.
    server.StallAfter("/f/K.AppImage", 10);
    model.InstallCommand()->execute();
    EXPECT_TRUE(model.IsBusy());
    ASSERT_TRUE(NotBusy(model));
    // A failed installation must leave the console open.
    EXPECT_FALSE(closed);
    EXPECT_FALSE(model.HasUpdate());
    // A failed installation reads as such, not as a failed check.
    EXPECT_EQ(model.Status(), Tarnivex::Localization::DevicesTexts::UpdateChipFailed());
    EXPECT_TRUE(model.CheckCommand()->CanExecute());
    EXPECT_TRUE(QFile::exists(log.Path()));
}

TEST_F(UpdateOptionsTest, UpToDateShowsTheInstalledVersion)
{
    UpdateOptionsViewModel model([] { return true; }, [] {}, log, Update(false));
    model.CheckCommand()->execute();
    ASSERT_TRUE(NotBusy(model));
    // The text takes the running client's own version, neither the feed's 0.0.1 nor the 1.0.0
    // given as the installation.
    EXPECT_EQ(model.Status(), OptionsTexts::UpdateUpToDate(Tarnivex::Server::ClientInfo::CurrentVersion()));
    EXPECT_FALSE(model.HasUpdate());
}

} // namespace
