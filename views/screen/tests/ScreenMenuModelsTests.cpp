// The menus' run-time entries: a list handed over whole is announced as the rows that really changed, so an
// open menu keeps its entries.
#include "views/screen/ScreenMenuModels.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

using namespace Tarnivex::Views;

namespace {

// Every change a model announces, in order: "+2-3" rows inserted, "-1-1" removed, "~4" a row's data changed,
// "reset" a reset, "count" the count's notification.
struct Changes {
    // The lambdas hold this object's address and no context object ends the connections, so it
    // must stay in place and the model must not signal after it is gone. Row ranges are inclusive,
    // as Qt gives them.
    explicit Changes(QAbstractItemModel& model)
    {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int a, int b) {
            seen.push_back("+" + std::to_string(a) + "-" + std::to_string(b));
        });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int a, int b) {
            seen.push_back("-" + std::to_string(a) + "-" + std::to_string(b));
        });
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& a, const QModelIndex& b) {
                             // A range is written out row by row, so one signal for rows 0 to 1
                             // and two separate signals leave the same record.
                             for (int row = a.row(); row <= b.row(); ++row)
                                 seen.push_back("~" + std::to_string(row));
                         });
        // No expected list contains "reset", so a model that replaced everything at once would
        // fail the comparisons even if its final rows were right.
        QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { seen.push_back("reset"); });
    }
    // Reading also empties the record, so each check covers only what happened since the one
    // before.
    std::vector<std::string> Take() { return std::exchange(seen, {}); }
    std::vector<std::string> seen;
};

// Screens are numbered from 0 and the last entry gets -1: "1", "2", "All" become 0, 1, -1. With a
// third screen added, "All" keeps its -1 while moving from row 2 to row 3, so it can be recognised
// as the same entry. An empty list stays empty.
std::vector<ScreenEntry> Screens(std::initializer_list<const char*> labels)
{
    std::vector<ScreenEntry> entries;
    std::int32_t index = 0;
    for (const char* label : labels)
        entries.push_back({index++, QString::fromUtf8(label)});
    // The last entry is "All screens".
    if (!entries.empty())
        entries.back().Screen = -1;
    return entries;
}

ResolutionEntry Mode(std::int32_t width, std::int32_t height, bool current, std::int32_t screen = 0)
{
    return {QStringLiteral("mode"),
            QString::number(width) + QStringLiteral(" × ") + QString::number(height),
            current,
            true,
            {},
            screen,
            width,
            height};
}

// Three fixed entries follow the modes, so with n modes the separator is row n, the fit entry n +
// 1 and the original entry n + 2. Three modes put the fit entry at row 4.
std::vector<ResolutionEntry> MenuOf(std::vector<ResolutionEntry> modes, QString fit, std::int32_t screen = 0)
{
    modes.push_back({QStringLiteral("separator"), {}, false, false, {}, screen, 0, 0});
    modes.push_back({QStringLiteral("fit"), std::move(fit), false, true, {}, screen, 0, 0});
    modes.push_back(
        {QStringLiteral("original"), QStringLiteral("unchanged"), false, false, {}, screen, 0, 0});
    return modes;
}

} // namespace

TEST(ScreenMenuModels, AScreenListHandedOverAgainAnnouncesOnlyTheRowsThatChanged)
{
    struct Case {
        const char* name;
        std::vector<ScreenEntry> before;
        std::vector<ScreenEntry> after;
        std::vector<std::string> changes;
    };
    // A row that changes in place gives only "~", without "count". When rows come or go, the count
    // is announced once, after the rows.
    const std::vector<Case> cases{
        {"the same layout again", Screens({"1", "2", "All"}), Screens({"1", "2", "All"}), {}},
        {"a screen added", Screens({"1", "2", "All"}), Screens({"1", "2", "3", "All"}), {"+2-2", "count"}},
        {"a screen gone", Screens({"1", "2", "3", "All"}), Screens({"1", "2", "All"}), {"-2-2", "count"}},
        {"a screen detached", Screens({"1", "2", "All"}), Screens({"1", "2 detached", "All"}), {"~1"}},
        {"a second screen plugged in", {}, Screens({"1", "2", "All"}), {"+0-2", "count"}},
        {"back to one screen", Screens({"1", "2", "All"}), {}, {"-0-2", "count"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenEntriesModel model;
        // The tester checks the model's own consistency at each signal, and in fatal mode a
        // violation ends the run. It watches the model, so it is declared after it and destroyed
        // before it.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.SetEntries(c.before);
        // Connected only after the first list is in, so the initial fill is not recorded.
        Changes changes(model);
        QObject::connect(&model, &ScreenEntriesModel::countChanged, [&] { changes.seen.push_back("count"); });
        model.SetEntries(c.after);
        EXPECT_EQ(changes.Take(), c.changes);
        ASSERT_EQ(model.Count(), int(c.after.size()));
        // Right announcements could still sit on stale data, so the labels are compared with the
        // new list as well.
        for (int row = 0; row < model.Count(); ++row)
            EXPECT_EQ(model.data(model.index(row), ScreenEntriesModel::LabelRole).toString(),
                      c.after[std::size_t(row)].Text);
    }
}

TEST(ScreenMenuModels, AResolutionMenuBuiltAgainKeepsItsModesAndChangesOnlyWhatMoved)
{
    ResolutionEntriesModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetEntries(MenuOf({Mode(1920, 1080, true), Mode(1280, 720, false), Mode(800, 600, false)}, "fit"));
    Changes changes(model);

    // The View menu opened again with nothing new.
    model.SetEntries(MenuOf({Mode(1920, 1080, true), Mode(1280, 720, false), Mode(800, 600, false)}, "fit"));
    EXPECT_EQ(changes.Take(), std::vector<std::string>{});

    // The resolution changed and the window was resized: the two checks and the fit entry.
    model.SetEntries(
        MenuOf({Mode(1920, 1080, false), Mode(1280, 720, true), Mode(800, 600, false)}, "fit 2"));
    // Row 0 loses its check, row 1 gains it and row 4 has a new fit text. The modes count as the
    // same entries although their check differs; otherwise they would be removed and inserted.
    EXPECT_EQ(changes.Take(), (std::vector<std::string>{"~0", "~1", "~4"}));
    EXPECT_TRUE(model.data(model.index(1), ResolutionEntriesModel::CurrentRole).toBool());
    EXPECT_EQ(model.data(model.index(4), ResolutionEntriesModel::LabelRole).toString(), u"fit 2");

    // A mode the screen no longer offers goes alone; the entries after it stay.
    model.SetEntries(MenuOf({Mode(1920, 1080, false), Mode(800, 600, true)}, "fit 2"));
    // The 1280 mode leaves row 1, then the 800 mode moves up into that row and takes the check.
    // The "~1" therefore uses the numbering after the removal. Row 0 was unchecked before and
    // stays so.
    EXPECT_EQ(changes.Take(), (std::vector<std::string>{"-1-1", "~1"}));
    EXPECT_EQ(model.data(model.index(1), ResolutionEntriesModel::ModeWidthRole).toInt(), 800);
    EXPECT_EQ(model.data(model.index(2), ResolutionEntriesModel::KindRole).toString(), u"separator");
}

TEST(ScreenMenuModels, ResolutionGroupsKeepTheirSubmenusAndTheirEntriesChangeInsideThem)
{
    ResolutionGroupsModel groups;
    QAbstractItemModelTester tester(&groups, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Changes changes(groups);
    // A group's entries are there by the time the group is announced: the submenu is built full.
    std::vector<int> entriesSeen;
    // The entries are read inside the signal itself, because that is the moment a view builds the
    // submenu. Checking after SetGroups returned would not show that they were there in time.
    QObject::connect(&groups, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int a, int b) {
        for (int row = a; row <= b; ++row)
            entriesSeen.push_back(
                qobject_cast<ResolutionEntriesModel*>(
                    groups.data(groups.index(row), ResolutionGroupsModel::EntriesRole).value<QObject*>())
                    ->Count());
    });

    // The argument moves the check in the second group from the 1280 mode to the 800 one; the
    // first group is the same either way.
    const auto two = [](bool secondChanged) {
        return std::vector<ResolutionGroup>{
            {0, QStringLiteral("Screen 1"), MenuOf({Mode(1920, 1080, true)}, "fit", 0)},
            {1, QStringLiteral("Screen 2"),
             MenuOf({Mode(1280, 720, !secondChanged), Mode(800, 600, secondChanged)}, "fit", 1)}};
    };
    groups.SetGroups(two(false));
    EXPECT_EQ(changes.Take(), std::vector<std::string>{"+0-1"});
    // One mode plus the three fixed entries makes 4, two modes make 5.
    EXPECT_EQ(entriesSeen, (std::vector<int>{4, 5}));
    // The pointer is kept to show later that the submenu's model is the same object, not an equal
    // one built anew.
    ResolutionEntriesModel* second = groups.EntriesAt(1);

    Changes inside(*second);
    groups.SetGroups(two(false));
    // The first call repeats the same groups and must be silent. This one moves the check, which
    // shows only as two changed rows inside the group, while the outer model announces nothing.
    groups.SetGroups(two(true));
    EXPECT_EQ(changes.Take(), std::vector<std::string>{});
    EXPECT_EQ(inside.Take(), (std::vector<std::string>{"~0", "~1"}));
    EXPECT_EQ(groups.EntriesAt(1), second);

    // The first screen no longer knows its modes: its group goes, the second's submenu is the same one.
    auto left = two(true);
    left.erase(left.begin());
    groups.SetGroups(std::move(left));
    EXPECT_EQ(changes.Take(), std::vector<std::string>{"-0-0"});
    // The second group is now at row 0 with its old model, so groups are matched by their screen
    // and not by their position.
    EXPECT_EQ(groups.EntriesAt(0), second);
    // Its entries are equal to those of the last call, so moving up a row announces nothing inside
    // it.
    EXPECT_EQ(inside.Take(), std::vector<std::string>{});
}
