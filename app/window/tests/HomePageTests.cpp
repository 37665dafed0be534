// The home page's model as the navigator builds it for the server double's first technician: the
// technician's summary, the sections and the timers they start, the side menu's narrow and manual states,
// and what the restart and the update may do while customers are connected.
#include "AwaitTask.h"
#include "ProtectedFiles.h"
#include "SignedInConsole.h"
#include "WaitUntil.h"
#include "app/options/AudioOptionsStore.h"
#include "app/options/CameraOptionsViewModel.h"
#include "app/options/LanguageOptionsViewModel.h"
#include "app/options/OptionsViewModel.h"
#include "app/options/ScreenOptionsStore.h"
#include "app/options/ScreenOptionsViewModel.h"
#include "app/shell/LocalFiles.h"
#include "app/window/HomeViewModel.h"
#include "localization/Environment.h"
#include "localization/ShellTexts.h"
#include "server/storage/ProtectedChatHistoryStore.h"
#include "workspace/devices/DevicesViewModel.h"
#include "workspace/devices/ObjectListModel.h"
#include "workspace/support/SupportPanelViewModel.h"
#include "workspace/support/SupportRequestItemViewModel.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>

using Kestova::Testing::WaitUntil;
namespace HomeSection = Tarnivex::App::HomeSection;
using Tarnivex::App::HomeViewModel;
using Tarnivex::Localization::ShellTexts;

namespace {

// Starts from the base fixture's stored session and reaches the home page through the navigator,
// over the connecting page, instead of building the model directly.
class HomePage : public Kestova::Testing::App::SignedInConsole {
protected:
    // Null while another page or none is shown, so the tests also use it to see that the home page
    // has gone.
    HomeViewModel* Home() const { return qobject_cast<HomeViewModel*>(navigator->CurrentPage()); }

    HomeViewModel* ShowHome()
    {
        navigator->Start();
        // The connecting page comes first and home follows once the server has answered. A timeout
        // gives null, which each test asserts on before it uses the page.
        if (!WaitUntil([&] { return Home() != nullptr; }))
            return nullptr;
        return Home();
    }
};

// A page whose console keeps its files in a folder of the test's own.
class HomePageWithItsOwnFiles : public HomePage {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        environment.SetHomeFolder(folder.path());
        // Chosen before the base set-up runs, so that the files of the test's folder are in place
        // by then.
        localFiles = Tarnivex::App::LocalFiles::Of(environment);
        HomePage::SetUp();
    }

    QTemporaryDir folder;
    Tarnivex::Localization::FixedEnvironment environment;
};

TEST(HomeInitials, FirstLettersOfTheFirstTwoWords)
{
    // Words are split on runs of blanks and a third word is ignored: "ab cd ef" gives A and C. A
    // single word gives one letter, upper-cased beyond ASCII too, and a null, empty or blank name
    // gives a question mark.
    const std::pair<QString, QString> cases[] = {
        {u"ab cd ef"_qs, u"AC"_qs}, {u"  émile  "_qs, u"É"_qs}, {u"claire   martin"_qs, u"CM"_qs},
        {u""_qs, u"?"_qs},          {u"   "_qs, u"?"_qs},       {QString(), u"?"_qs},
    };
    for (const auto& [name, initials] : cases)
        EXPECT_EQ(HomeViewModel::GetInitials(name), initials) << name.toStdString();
}

TEST(HomeBadges, PipTextFromTheCount)
{
    // Zero leaves the pip without text, 7 is written as it is, and 100 is cut to "99+".
    EXPECT_EQ(HomeViewModel::badgeText(0), QString());
    EXPECT_EQ(HomeViewModel::badgeText(7), u"7"_qs);
    EXPECT_EQ(HomeViewModel::badgeText(100), u"99+"_qs);
}

TEST_F(HomePage, TechnicianSummaryAndTheWorkspaceLoadsItsLists)
{
    HomeViewModel* home = ShowHome();
    ASSERT_TRUE(home);
    const auto& claire = server.State().Technicians.front();
    EXPECT_EQ(home->DisplayName(), claire.DisplayName);
    EXPECT_EQ(home->Initials(), u"CM"_qs);
    EXPECT_EQ(home->Summary(), claire.RoleLabel + u" · "_qs + server.State().OrganizationName);
    EXPECT_EQ(home->Section(), HomeSection::Sessions);
    EXPECT_EQ(home->SectionTitle(), ShellTexts::SessionsTitle());
    ASSERT_TRUE(home->Support() && home->Devices() && home->Network());
    // The page is shown before its lists have arrived, so both loads are waited for.
    EXPECT_TRUE(WaitUntil([&] { return home->Support()->IsLoaded(); }));
    EXPECT_TRUE(WaitUntil([&] { return home->Devices()->IsLoaded(); }));
}

TEST_F(HomePage, SectionsChangeOnceAndTheOptionsTimersRunOnlyWhileShown)
{
    HomeViewModel* home = ShowHome();
    ASSERT_TRUE(home);
    QSignalSpy changed(home, &HomeViewModel::sectionChanged);
    home->showSection(HomeSection::Sessions);
    EXPECT_EQ(changed.count(), 0) << "an unchanged section notifies nothing";
    home->showSection(42);
    EXPECT_EQ(home->Section(), HomeSection::Sessions) << "an unknown section is ignored";

    // Sessions is shown at the start, so it stands last here: each of the six steps is then a real
    // change, which the count after the loop relies on.
    const std::pair<int, QString> titles[] = {
        {HomeSection::Devices, ShellTexts::Devices()}, {HomeSection::Team, ShellTexts::Team()},
        {HomeSection::Network, ShellTexts::Network()}, {HomeSection::Account, ShellTexts::Account()},
        {HomeSection::Options, ShellTexts::Options()}, {HomeSection::Sessions, ShellTexts::SessionsTitle()},
    };
    for (const auto& [section, title] : titles) {
        home->showSection(section);
        EXPECT_EQ(home->SectionTitle(), title);
        const bool options = section == HomeSection::Options;
        EXPECT_EQ(home->IsOptions(), options);
        // Checked at every step, so a timer that starts too early or keeps running after its
        // section is left fails at that section.
        EXPECT_EQ(home->Options()->IsTimerRunning(), options) << section;
        EXPECT_EQ(home->CameraOptions()->IsTimerRunning(), options) << section;
        EXPECT_EQ(home->Team()->IsRefreshTimerActive(), section == HomeSection::Team) << section;
    }
    EXPECT_EQ(changed.count(), 6);
    // Options is shown again so that its two timers are running when the page is disposed. The
    // team's timer stopped when its section was left and must stay off.
    home->showSection(HomeSection::Options);
    home->Dispose();
    EXPECT_FALSE(home->Options()->IsTimerRunning());
    EXPECT_FALSE(home->CameraOptions()->IsTimerRunning());
    EXPECT_FALSE(home->Team()->IsRefreshTimerActive());
}

// The page's option sections keep what the technician chooses in the files the composition root hands
// out, and the page's error log is the root's too: nothing of its own from the default places.
TEST_F(HomePageWithItsOwnFiles, ItsOptionsAreKeptInTheFilesOfTheCompositionRoot)
{
    HomeViewModel* home = ShowHome();
    ASSERT_TRUE(home);
    const Tarnivex::App::LocalFiles& local = services->Local();
    ASSERT_FALSE(local.Screen->Load().WindowPerSupport());
    home->ScreenOptions()->SetWindowPerSupport(true);
    // Read back from the store right after the setter, with no event loop in between: the choice
    // is written at once. The check before it proves that the value was not already true.
    EXPECT_TRUE(local.Screen->Load().WindowPerSupport());
    EXPECT_TRUE(QFileInfo(local.Screen->FilePath()).absoluteFilePath().startsWith(folder.path()))
        << local.Screen->FilePath().toStdString();
    home->Options()->SetMicrophoneAtStart(true);
    EXPECT_TRUE(local.Audio->Load().MicrophoneAtStart());
}

// The technician's chat histories are kept under the composition root's folder, not the default place, and
// the sign-out deletes them there.
TEST_F(HomePageWithItsOwnFiles, ChatHistoriesAreKeptInTheFolderOfTheCompositionRootAndGoAtSignOut)
{
    HomeViewModel* home = ShowHome();
    ASSERT_TRUE(home);
    const QUuid technician = server.State().Technicians.front().Id;
    const QString histories = services->ChatHistoryFolder(technician);
    EXPECT_TRUE(histories.startsWith(folder.path())) << histories.toStdString();
    const auto store = Kestova::Testing::Await(services->OpenChatHistoryAsync(technician));
    // A store that writes no files would leave the folder empty, and the last check of this test
    // would then pass without any deletion.
    ASSERT_TRUE(std::dynamic_pointer_cast<Tarnivex::Server::ProtectedChatHistoryStore>(store))
        << "the test services' keyring gives a protected store";
    const QUuid request = QUuid::createUuid();
    store->Save(request, {Kestova::Testing::Server::TestChatMessage(request, 1, u"bonjour"_qs)});
    ASSERT_EQ(QDir(histories).entryList(QDir::Files).size(), 1);

    home->SignOutCommand()->execute();
    // The page goes before the sign-out is over, and the stored chats are deleted in its last
    // step. Waiting for the page alone could read the folder too early.
    ASSERT_TRUE(WaitUntil([&] { return Home() == nullptr && !navigator->IsSigningOut(); }));
    EXPECT_TRUE(QDir(histories).entryList(QDir::Files).isEmpty());
}

TEST_F(HomePage, TheTeamLoadsWhenItsSectionIsShown)
{
    HomeViewModel* home = ShowHome();
    ASSERT_TRUE(home);
    // Without this check, a list loaded along with the page would also satisfy the wait below.
    EXPECT_EQ(home->Team()->Members()->Size(), 0) << "nothing is loaded before the section is shown";
    home->showSection(HomeSection::Team);
    EXPECT_TRUE(
        WaitUntil([&] { return home->Team()->Members()->Size() == int(server.State().Technicians.size()); }));
}

TEST_F(HomePage, SideMenuFollowsTheWidthUntilToggledAndAgainAfterTheLineIsCrossed)
{
    HomeViewModel* home = ShowHome();
    ASSERT_TRUE(home);
    QSignalSpy sidebar(home, &HomeViewModel::sidebarChanged);
    EXPECT_FALSE(home->IsSidebarCollapsed());
    EXPECT_EQ(home->SidebarToggleTip(), ShellTexts::CollapseMenu());

    home->setNarrow(true); // 999 units wide
    EXPECT_TRUE(home->IsSidebarCollapsed());
    EXPECT_EQ(home->SidebarToggleTip(), ShellTexts::ExpandMenu());
    home->toggleSidebar();
    EXPECT_FALSE(home->IsSidebarCollapsed()) << "the technician expands it";
    home->setNarrow(true);
    EXPECT_FALSE(home->IsSidebarCollapsed()) << "the same width keeps the manual choice";
    // Expanded is both the manual choice and what the width asks for, so this step alone does not
    // tell them apart; the last crossing does.
    home->setNarrow(false); // wider than 1000 again: the menu follows the width
    EXPECT_FALSE(home->IsSidebarCollapsed());
    home->toggleSidebar();
    EXPECT_TRUE(home->IsSidebarCollapsed());
    // The manual choice and the narrow width agree on collapsed here. If the choice survived the
    // crossing, the menu would still be collapsed once the width grows again.
    home->setNarrow(true);
    EXPECT_TRUE(home->IsSidebarCollapsed());
    home->setNarrow(false);
    EXPECT_FALSE(home->IsSidebarCollapsed()) << "crossing the line drops the manual choice";
    // Seven calls, of which only the repeated setNarrow(true) notifies nothing. A crossing
    // notifies even when the menu looks the same afterwards, as in the steps from expanded to
    // expanded and from collapsed to collapsed.
    EXPECT_EQ(sidebar.count(), 6);
}

TEST_F(HomePage, RestartAndUpdateAreAllowedWhileNoCustomerIsConnected)
{
    HomeViewModel* home = ShowHome();
    ASSERT_TRUE(home);
    // On a list that is still empty none_of is true whatever the server holds, so the comparison
    // means something only after the load.
    ASSERT_TRUE(WaitUntil([&] { return home->Support()->IsLoaded(); }));
    const auto requests = home->Support()->Requests();
    // The expected answer is worked out from the requests themselves: one item with an agent is
    // enough to forbid closing.
    EXPECT_EQ(home->MayClose(), std::none_of(requests.begin(), requests.end(),
                                             [](const auto* item) { return item->HasAgent(); }));
}

TEST_F(HomePage, SignOutShowsTheSignInPage)
{
    HomeViewModel* home = ShowHome();
    ASSERT_TRUE(home);
    // Clears itself when the page is deleted, whereas the plain pointer would dangle; after the
    // wait for the next page only this one is used.
    QPointer<HomeViewModel> page = home;
    home->SignOutCommand()->execute();
    // Already true when execute() returns, before the event loop runs again.
    EXPECT_TRUE(home->IsSigningOut());
    // Also asks for a next page, since Home() is null as well while no page is shown.
    ASSERT_TRUE(WaitUntil([&] { return Home() == nullptr && navigator->CurrentPage() != nullptr; }));
    EXPECT_TRUE(WaitUntil([&] { return page.isNull(); })) << "the home page is disposed and deleted";
    // Waited for separately, because the navigator's sign-out goes on after the sign-in page has
    // appeared.
    EXPECT_TRUE(WaitUntil([&] { return !navigator->IsSigningOut(); })) << "the stored chats are deleted";
}

} // namespace
