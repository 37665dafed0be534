// The received clipboard files' folder (0700, a planted link or another user's folder refused with nothing
// written through it, the customer's names kept inside) and the hand-over menu (precedence, entries without
// an action disabled, the colleagues' submenus, the actions' notices, overlapping rebuilds).
#include "views/screen/HandOverMenu.h"
#include "views/screen/ScreenClipboardFolder.h"

#include "TestFolder.h"
#include "WaitUntil.h"

#include "core/AsyncLatch.h"
#include "core/UnexpectedErrors.h"
#include "localization/SessionsTexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

using Kestova::Testing::TestFolder;
using Kestova::Testing::WaitUntil;
using Tarnivex::Localization::SessionsTexts;
using Tarnivex::Views::HandOverMenu;
using Tarnivex::Views::ScreenClipboardFolder;
using Tarnivex::Views::ScreenTransferActions;
using namespace std::chrono_literals;

namespace {

// lstat reads the entry itself, so a link at the path would report the link's own mode and not its
// target's. A failed call is only recorded, and the zeroed struct then gives 0, which also fails a
// comparison with 0700. The mask drops the file type and the special bits.
mode_t ModeOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 0777;
}

} // namespace

TEST(ScreenClipboardFolderTest, BothLevelsAreMadePrivateAndNamesStayInside)
{
    TestFolder root;
    ASSERT_TRUE(root.isValid());
    ::umask(022);
    // With the umask of 022 set just above, a folder asked for with 0777 would come out as 0755.
    // The 0700 checks below therefore need the class to set the mode itself.
    const ScreenClipboardFolder folder(root.path());
    EXPECT_EQ(QFileInfo(folder.Path()).fileName().size(), 12);
    EXPECT_FALSE(QFileInfo::exists(folder.Path())) << "made only when a first file comes";

    // Nothing has created a folder yet, so this one call has to make both levels as well as build
    // the path. Joined unchanged, the name would climb two levels out of the folder.
    const QString target = folder.Target(QStringLiteral("../../etc/passwd"));
    EXPECT_EQ(ModeOf(root.filePath(QString::fromLatin1(ScreenClipboardFolder::ParentName))), 0700u);
    EXPECT_EQ(ModeOf(folder.Path()), 0700u);
    // Only the directory of the result is compared; which file name the class makes of such input
    // is left open.
    EXPECT_EQ(QFileInfo(target).absolutePath(), QFileInfo(folder.Path()).absoluteFilePath());

    // Ours, left open by someone's umask: tightened again.
    ::chmod(QFile::encodeName(folder.Path()).constData(), 0755);
    // A folder with the wrong mode but the right owner is repaired, not refused. Refusal is kept
    // for the cases of the next test.
    folder.Ensure();
    EXPECT_EQ(ModeOf(folder.Path()), 0700u);

    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    // The folder holds a file by now, so Clear has to remove its contents too; a plain rmdir would
    // fail here.
    folder.Clear();
    EXPECT_FALSE(QFileInfo::exists(folder.Path()));
    // Clearing a folder that is already gone must do nothing: an exception here would fail the
    // test.
    folder.Clear();
}

TEST(ScreenClipboardFolderTest, APlantedLinkOrAnotherUsersFolderIsRefusedAndNothingIsWrittenThrough)
{
    TestFolder root;
    ASSERT_TRUE(root.isValid());
    const QString parent = root.filePath(QString::fromLatin1(ScreenClipboardFolder::ParentName));

    // A link at the shared name, to a folder of the planter's choice.
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // QFile::link takes the target first and the link's name second, so the shared name now leads
    // to the other folder.
    ASSERT_TRUE(QFile::link(elsewhere, parent));
    const ScreenClipboardFolder linked(root.path());
    EXPECT_THROW(linked.Target(QStringLiteral("a.txt")), std::system_error);
    // Had the link been followed, the private folder would have been created in here before the
    // throw.
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    // This removes the link and leaves its target alone. It has to go first, because mkpath
    // succeeds on a link to an existing directory and no real folder would be made.
    ASSERT_TRUE(QFile::remove(parent));

    // A real folder at the name that belongs to another user.
    ASSERT_TRUE(QDir().mkpath(parent));
    // Only root may give a folder to another user, so the way the foreign folder is made depends
    // on who runs the test. Both branches must end in the same refusal.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(parent).constData(), 65534, 65534), 0);
    } else {
        // An unprivileged run cannot give a folder away: it plants the link to a folder of root's instead.
        ASSERT_TRUE(QDir(parent).removeRecursively());
        ASSERT_TRUE(QFile::link(QStringLiteral("/"), parent));
    }
    const ScreenClipboardFolder foreign(root.path());
    // Ensure is called directly this time, so the refusal is checked on both ways in: Target for
    // the link above, Ensure here.
    EXPECT_THROW(foreign.Ensure(), std::system_error);
    EXPECT_FALSE(QFileInfo::exists(foreign.Path()));
}

namespace {

// Stands for a colleague row of the workspace: read by its "label".
QObject* Colleague(QObject& parent, const QString& label)
{
    // The parent owns the row, so the raw pointers the tests hand around stay valid as long as
    // that owner lives. A plain QObject declares no "label", so this becomes a dynamic property.
    auto* colleague = new QObject(&parent);
    colleague->setProperty("label", label);
    return colleague;
}

// The callbacks from Make capture this object's address. It must therefore stay in place and
// outlive the menu, and a field changed between two rebuilds is what the next rebuild reads.
struct Actions {
    std::optional<QString> guest, leaving, pending, message;
    std::vector<QObject*> colleagues;
    // Counts the requests for colleagues, so a test can tell a state that asks for them from one
    // that must not.
    int loads = 0;
    QStringList calls;

    ScreenTransferActions Make()
    {
        ScreenTransferActions actions;
        actions.Guest = [this] { return guest; };
        actions.LeavingGuest = [this] { return leaving; };
        actions.PendingLabel = [this] { return pending; };
        // There is nothing to wait for in this coroutine, and QCoro tasks start running when
        // called, so the answer is ready on return.
        actions.LoadColleagues = [this]() -> QCoro::Task<ScreenTransferActions::Colleagues> {
            ++loads;
            co_return ScreenTransferActions::Colleagues{colleagues, message};
        };
        // Builds an action that records its name and returns a different text. For "remove", the
        // call list gets "remove" and the notice reads "remove fait", so the two cannot be
        // confused.
        const auto outcome = [this](QString name) {
            return [this, name]() -> QCoro::Task<QString> {
                calls.append(name);
                co_return name + QStringLiteral(" fait");
            };
        };
        actions.RemoveGuest = outcome(QStringLiteral("remove"));
        actions.Cancel = outcome(QStringLiteral("cancel"));
        // The empty result is deliberate: it is the outcome that must not produce a notice, while
        // Offer below returns one that must.
        actions.Invite = [this](QObject* who) -> QCoro::Task<QString> {
            calls.append(QStringLiteral("invite ") + who->property("label").toString());
            co_return QString();
        };
        actions.Offer = [this](QObject* who) -> QCoro::Task<QString> {
            calls.append(QStringLiteral("pass ") + who->property("label").toString());
            co_return QStringLiteral("proposé");
        };
        return actions;
    }
};

// Text and enabled state of each plain entry.
std::vector<std::pair<QString, bool>> Shown(const HandOverMenu& menu)
{
    std::vector<std::pair<QString, bool>> shown;
    for (const auto& item : menu.Items())
        shown.emplace_back(item.Text, bool(item.Action));
    return shown;
}

} // namespace

TEST(HandOverMenuTest, EachStateShowsItsEntriesInOrderOfPrecedence)
{
    QObject owner;
    const QString none = SessionsTexts::TransferNoColleague();
    struct Case {
        const char* name;
        std::optional<QString> guest, leaving, pending, message;
        std::vector<std::pair<QString, bool>> expected;
        int loads;
    };
    // The order is guest, leaving guest, pending proposal, then colleagues. The first two cases
    // also fill the lower states, so a wrong order would show. The load count is 0 wherever an
    // earlier state decides, and 1 once the colleagues are needed.
    const std::vector<Case> cases = {
        {"guest, whatever is pending",
         u"Alice"_qs,
         u"Bob"_qs,
         u"Proposé à Carla"_qs,
         {},
         {{SessionsTexts::GuestChip(u"Alice"_qs), false}, {SessionsTexts::GuestRemove(), true}},
         0},
        {"guest being removed",
         {},
         u"Bob"_qs,
         u"Proposé à Carla"_qs,
         {},
         {{SessionsTexts::GuestLeavingChip(u"Bob"_qs), false}},
         0},
        {"pending proposal",
         {},
         {},
         u"Proposé à Carla"_qs,
         {},
         {{u"Proposé à Carla"_qs, false}, {SessionsTexts::TransferCancel(), true}},
         0},
        {"no colleague, no message", {}, {}, {}, {}, {{none, false}}, 1},
        {"no colleague, the answer's message",
         {},
         {},
         {},
         u"Équipe hors ligne"_qs,
         {{u"Équipe hors ligne"_qs, false}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Actions state{c.guest, c.leaving, c.pending, c.message, {}};
        HandOverMenu menu(state.Make(), [](const QString&) {});
        EXPECT_TRUE(menu.Available());
        Tarnivex::Core::FireAndForget(menu.RebuildAsync());
        // The load count and the entries are awaited together, because a rebuild that asks for
        // colleagues first shows a loading entry.
        ASSERT_TRUE(WaitUntil([&] { return state.loads == c.loads && Shown(menu) == c.expected; }, 10s));
        EXPECT_TRUE(menu.Colleagues().isEmpty());
    }

    HandOverMenu without(std::nullopt, [](const QString&) {});
    EXPECT_FALSE(without.Available());
}

TEST(HandOverMenuTest, ColleaguesGetASubmenuEachAndTheActionsShowTheirOutcome)
{
    QObject owner;
    Actions state;
    state.colleagues = {Colleague(owner, u"Ana · Technicienne"_qs), Colleague(owner, u"Ben · Responsable"_qs),
                        Colleague(owner, u"Cléo · Technicienne"_qs)};
    QStringList notices;
    HandOverMenu menu(state.Make(), [&](const QString& text) { notices.append(text); });
    Tarnivex::Core::FireAndForget(menu.RebuildAsync());
    ASSERT_TRUE(WaitUntil([&] { return menu.Colleagues().size() == 3; }, 10s));
    EXPECT_EQ(menu.Colleagues(),
              (QStringList{u"Ana · Technicienne"_qs, u"Ben · Responsable"_qs, u"Cléo · Technicienne"_qs}));
    EXPECT_TRUE(menu.Items().empty());

    menu.invite(1);
    menu.pass(2);
    // Three colleagues give the indexes 0 to 2, so 7 must be ignored: the checks below expect two
    // calls, not three.
    menu.pass(7);
    ASSERT_TRUE(WaitUntil([&] { return state.calls.size() == 2 && notices.size() == 1; }, 10s));
    EXPECT_EQ(state.calls, (QStringList{u"invite Ben · Responsable"_qs, u"pass Cléo · Technicienne"_qs}));
    // An empty outcome shows nothing.
    EXPECT_EQ(notices, QStringList{u"proposé"_qs});

    state.guest = u"Ana"_qs;
    Tarnivex::Core::FireAndForget(menu.RebuildAsync());
    // There is no wait here: with a guest set no colleagues are loaded, so the rebuild has
    // finished when the call returns. It also has to drop the three submenus of the previous
    // state.
    ASSERT_EQ(menu.Items().size(), 2u);
    EXPECT_TRUE(menu.Colleagues().isEmpty());
    // Entry 0 is the guest's chip, which has no action, so triggering it does nothing. Entry 1
    // removes the guest and brings the second notice.
    menu.trigger(0);
    menu.trigger(1);
    ASSERT_TRUE(WaitUntil([&] { return notices.size() == 2; }, 10s));
    EXPECT_EQ(state.calls.last(), u"remove"_qs);
    EXPECT_EQ(notices.last(), u"remove fait"_qs);
}

TEST(HandOverMenuTest, WhileColleaguesLoadTheMenuSaysSoAndTheLastRebuildToFinishWins)
{
    QObject owner;
    Tarnivex::Core::AsyncLatch first, second;
    int started = 0;
    ScreenTransferActions actions;
    actions.Guest = [] { return std::optional<QString>(); };
    actions.LeavingGuest = actions.Guest;
    actions.PendingLabel = actions.Guest;
    QObject* ana = Colleague(owner, u"Ana"_qs);
    QObject* ben = Colleague(owner, u"Ben"_qs);
    actions.LoadColleagues = [&]() -> QCoro::Task<ScreenTransferActions::Colleagues> {
        // The number is taken before the wait and kept in the coroutine. The first load still sees
        // 1 after the second has raised the counter to 2, so each waits on its own latch and
        // returns its own colleague.
        const int mine = ++started;
        co_await (mine == 1 ? first : second).WaitAsync();
        co_return ScreenTransferActions::Colleagues{{mine == 1 ? ana : ben}, std::nullopt};
    };
    HandOverMenu menu(actions, [](const QString&) {});
    Tarnivex::Core::FireAndForget(menu.RebuildAsync());
    Tarnivex::Core::FireAndForget(menu.RebuildAsync());
    // Both loads are already under way, so the second rebuild neither waits for the first nor
    // shares its answer.
    ASSERT_EQ(started, 2);
    ASSERT_EQ(Shown(menu),
              (std::vector<std::pair<QString, bool>>{{SessionsTexts::TransferLoading(), false}}));

    second.Set();
    ASSERT_TRUE(WaitUntil([&] { return menu.Colleagues() == QStringList{u"Ben"_qs}; }, 10s));
    // The first rebuild ends last and replaces Ben with Ana: the order of finishing decides, not
    // the order of starting.
    first.Set();
    ASSERT_TRUE(WaitUntil([&] { return menu.Colleagues() == QStringList{u"Ana"_qs}; }, 10s));
}
