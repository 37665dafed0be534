// The request list and its search: rows arrive, leave and move one by one, the search shows a subset in
// the list's order, and a change touches only the rows it concerns.
#include "workspace/devices/ObjectListModel.h"
#include "workspace/support/PlainSupportChat.h"
#include "workspace/support/SupportRequestItemViewModel.h"
#include "workspace/support/SupportRequestList.h"
#include "workspace/support/SupportRequestSearch.h"

#include "ManualTimeSource.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

using Kestova::Testing::ManualTimeSource;
using Tarnivex::Contracts::DateTimeOffset;
using Tarnivex::Contracts::SupportAgentDto;
using Tarnivex::Contracts::SupportRequestDto;
using Tarnivex::Workspace::PlainSupportChat;
using Tarnivex::Workspace::SupportRequestItemViewModel;
using Tarnivex::Workspace::SupportRequestList;
using Tarnivex::Workspace::SupportRequestSearch;

namespace {

// A code created `minute` minutes after ten; joined by `machine` when one is named.
SupportRequestDto Record(const QUuid& id, int minute, const QString& code, const QString& machine = {},
                         const QString& control = {})
{
    // Day and hour are fixed, so `minute` alone decides the order of the rows. It has to lie
    // between 0 and 59, since the parts are dereferenced without a check.
    const DateTimeOffset created = *DateTimeOffset::FromParts(2026, 3, 1, 10, minute, 0, 0, 0);
    std::optional<SupportAgentDto> agent;
    if (!machine.isEmpty())
        agent.emplace(machine, u"marie"_qs, u"Windows 11"_qs, u"3.1.0"_qs, u"203.0.113.7"_qs, true, created);
    // The status follows from the machine name: without one the request is waiting and has no
    // agent, so only its code can match a search.
    return SupportRequestDto(id, code, machine.isEmpty() ? u"waiting"_qs : u"agent_connected"_qs, created,
                             created, 600, std::nullopt, QString(), agent, control);
}

// Every change a view hears of from a model, in order.
struct Changes {
    // Resets and layout changes are recorded along with row changes, so a model that rebuilt
    // itself in place of touching single rows would fail the exact comparisons. The connections
    // end with `context`.
    explicit Changes(QAbstractItemModel& model)
    {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &context,
                         [this](const QModelIndex&, int first, int last) { Add("+", first, last); });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &context,
                         [this](const QModelIndex&, int first, int last) { Add("-", first, last); });
        // `to` is the row before which the moved one lands, counted before the move. Row 0 going
        // to the end of three rows therefore reads "move 0 3", not "move 0 2".
        QObject::connect(
            &model, &QAbstractItemModel::rowsMoved, &context,
            [this](const QModelIndex&, int from, int, const QModelIndex&, int to) { Add("move", from, to); });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &context,
                         [this] { seen.push_back("reset"); });
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, &context,
                         [this] { seen.push_back("layout"); });
    }
    void Add(const char* kind, int a, int b)
    {
        seen.push_back(QString(u"%1 %2 %3"_qs).arg(QString::fromLatin1(kind)).arg(a).arg(b).toStdString());
    }
    // Empties the record as it is read, so each check sees only the changes since the previous
    // one.
    std::vector<std::string> Take() { return std::exchange(seen, {}); }

    QObject context;
    std::vector<std::string> seen;
};

class SupportRequestListTest : public ::testing::Test {
protected:
    SupportRequestItemViewModel* Add(const SupportRequestDto& record)
    {
        auto* item = new SupportRequestItemViewModel(record, std::make_unique<PlainSupportChat>(), time);
        list.Insert(item);
        return item;
    }
    void Update(SupportRequestItemViewModel* item, const SupportRequestDto& record)
    {
        // The item changes first, because the list works from the item's present values when it is
        // told.
        item->Update(record);
        list.Updated(item);
    }
    std::vector<QObject*> Shown() const
    {
        std::vector<QObject*> rows;
        for (int i = 0; i < list.Shown()->Size(); ++i)
            rows.push_back(list.Shown()->get(i));
        return rows;
    }

    ManualTimeSource time;
    SupportRequestList list;
    // The testers check the models' signals and indexes during every test and abort at the first
    // breach. They are declared after the list, so they are destroyed before the models they
    // watch.
    QAbstractItemModelTester listTester{list.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal};
    QAbstractItemModelTester searchTester{list.Shown(),
                                          QAbstractItemModelTester::FailureReportingMode::Fatal};
};

} // namespace

TEST_F(SupportRequestListTest, NewestFirstAndARecordThatChangesNothingTouchesNoRow)
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    auto* first = Add(Record(a, 10, u"11111111"_qs));
    auto* same = Add(Record(b, 10, u"22222222"_qs));
    auto* older = Add(Record(c, 5, u"33333333"_qs));
    // Traced: the first item stands alone, the second has the same minute and goes above it, and
    // the third, at minute 5, goes last.
    EXPECT_EQ(list.Items(), (QList<SupportRequestItemViewModel*>{same, first, older}))
        << "an equal creation time puts the new item first, an older one after every newer";
    EXPECT_EQ(list.Find(a), first);

    Changes all(*list.Model());
    Changes shown(*list.Shown());
    // The request gains a computer but keeps its creation time, so its row stays where it is and
    // no model signal is due. The counts still have to follow: one connected, two pending.
    Update(first, Record(a, 10, u"11111111"_qs, u"POSTE-1"_qs));
    EXPECT_EQ(all.Take(), std::vector<std::string>{});
    EXPECT_EQ(shown.Take(), std::vector<std::string>{});
    EXPECT_EQ(list.ConnectedCount(), 1);
    EXPECT_EQ(list.PendingCount(), 2);
}

TEST_F(SupportRequestListTest, TheSearchShowsMatchingRowsInOrderAndTouchesOnlyRowsWhoseMatchChanged)
{
    auto* code = Add(Record(QUuid::createUuid(), 1, u"11223344"_qs));
    auto* joined = Add(Record(QUuid::createUuid(), 2, u"55667788"_qs, u"POSTE-42"_qs, u"granted"_qs));
    auto* other = Add(Record(QUuid::createUuid(), 3, u"99001122"_qs));
    EXPECT_EQ(list.ControlCount(), 1);

    struct Case {
        QString search;
        std::vector<QObject*> shown;
    };
    // Case and spaces do not matter: "poste" finds POSTE-42, and "22 33" is looked up as 2233,
    // which occurs in 11223344. "1122" matches the start of one code and the end of another, and
    // the two come out newest first. Blank text shows all rows, so the loop also covers growing
    // back from a smaller subset.
    const std::vector<Case> cases = {
        {u"  poste  "_qs, {joined}},       {u"   "_qs, {other, joined, code}}, {u"22 33"_qs, {code}},
        {u"1122"_qs, {other, code}},       {u"203.0.113"_qs, {joined}},        {u"zzz"_qs, {}},
        {QString(), {other, joined, code}}};
    for (const Case& c : cases) {
        list.SetSearchText(c.search);
        EXPECT_EQ(Shown(), c.shown) << c.search.toStdString();
    }

    Changes changes(*list.Shown());
    list.SetSearchText(u"1122"_qs);
    // The last case left all three rows shown, with the joined request at row 1. It alone lacks
    // 1122, so one removal is reported and its neighbours stay.
    EXPECT_EQ(changes.Take(), std::vector<std::string>{"- 1 1"}) << "only the row that stops matching";
    list.SetSearchText(u" 1122 "_qs);
    EXPECT_EQ(changes.Take(), std::vector<std::string>{}) << "the same search after trimming";
}

TEST_F(SupportRequestListTest, WhileFilteredARowArrivingLeavingOrChangingTouchesOnlyItself)
{
    auto* code = Add(Record(QUuid::createUuid(), 1, u"11223344"_qs));
    auto* joined = Add(Record(QUuid::createUuid(), 2, u"55667788"_qs, u"POSTE-42"_qs));
    list.SetSearchText(u"poste"_qs);
    ASSERT_EQ(Shown(), std::vector<QObject*>{joined});

    Changes changes(*list.Shown());
    // A push names the computer of the waiting code: it comes into the search, below the newer row.
    Update(code, Record(code->Id(), 1, u"11223344"_qs, u"POSTE-7"_qs));
    // The updated request is from minute 1 and the one already shown from minute 2, so it enters
    // at row 1.
    EXPECT_EQ(Shown(), (std::vector<QObject*>{joined, code}));
    EXPECT_EQ(changes.Take(), std::vector<std::string>{"+ 1 1"});

    // A new request that does not match, then one that does, newest of all.
    Add(Record(QUuid::createUuid(), 3, u"99999999"_qs));
    EXPECT_EQ(changes.Take(), std::vector<std::string>{});
    auto* newest = Add(Record(QUuid::createUuid(), 4, u"88888888"_qs, u"POSTE-9"_qs));
    // Row 0 in both models here, but the full list now has four rows and the search three, since
    // the request with code 99999999 stays hidden.
    EXPECT_EQ(changes.Take(), std::vector<std::string>{"+ 0 0"});

    // A shown row moving past the others moves among the shown rows; a hidden row's move shows nothing.
    list.Model()->Move(0, 3);
    // Move takes the final index: the newest request goes from 0 to 3 and ends behind the other
    // three in the full list, which puts it last among the three shown.
    EXPECT_EQ(Shown(), (std::vector<QObject*>{joined, code, newest}));
    EXPECT_EQ(changes.Take(), std::vector<std::string>{"move 0 3"});
    list.Model()->Move(0, 2);
    // The hidden request goes from row 0 to row 2, between two shown ones. Their order among
    // themselves does not change, so the search has nothing to report.
    EXPECT_EQ(Shown(), (std::vector<QObject*>{joined, code, newest})) << "a hidden row moved";
    EXPECT_EQ(changes.Take(), std::vector<std::string>{});
    EXPECT_TRUE(list.Remove(joined));
    EXPECT_EQ(Shown(), (std::vector<QObject*>{code, newest}));
    EXPECT_EQ(changes.Take(), std::vector<std::string>{"- 0 0"});
    EXPECT_FALSE(list.Remove(joined)) << "no longer listed";
}
