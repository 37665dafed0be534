// The team section on the real REST client against the server double's team route, and the rules of one
// member's row.
#include "workspace/devices/ObjectListModel.h"
#include "workspace/team/TeamMemberItem.h"
#include "workspace/team/TeamViewModel.h"

#include "core/Errors.h"

#include "ServerDoubleFixture.h"
#include "WaitUntil.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using Kestova::Testing::Await;
using Tarnivex::Contracts::TeamMemberDto;
using Tarnivex::ServerDouble::Fault;
using Tarnivex::Workspace::TeamMemberItem;
using Tarnivex::Workspace::TeamViewModel;

namespace {

// Both the injected faults and the request counts are keyed by this path, so it must match the
// route the client really calls.
const QString TeamPath = u"/api/app/v1/team"_qs;
const QString ServerUnavailable = u"The server is temporarily unavailable. Try again in a moment."_qs;

// Signs in and shapes the double's team before the test body runs, so the first refresh already
// sees these values. Tests then change the double's state or arm a fault, refresh again, and read
// the result from the view model.
class TeamTest : public ::testing::Test {
protected:
    TeamTest()
    {
        services.SignIn();
        // Taken by reference, so the edits below land in the double's own state. The indexes used
        // need at least five technicians there.
        auto& technicians = services.server.State().Technicians;
        // The one member offline out of five, which gives the "4 online" of the summaries below.
        technicians[1].Online = false;
        technicians[2].Assistances = 1;
        technicians[3].Assistances = 3;
        technicians[4].FromDirectory = true;
        technicians[4].RoleLabel = u"Administrator"_qs;
    }

    TeamMemberItem* Member(int index) const { return team.Members()->As<TeamMemberItem>(index); }

    Kestova::Testing::DoubleServices services;
    // Declared after services because it is built from services.api. Members are destroyed in
    // reverse order, so the view model goes before the client it uses.
    TeamViewModel team{services.api};
};

TEST_F(TeamTest, TheSectionShowsTheDoublesTeamWithItsSummary)
{
    // Nothing has been requested yet: the waiting text is the initial state and is not an error.
    EXPECT_EQ(team.Summary(), u"Loading the team…");
    EXPECT_FALSE(team.HasError());
    Await(team.RefreshAsync());
    EXPECT_EQ(team.Summary(), u"Atelier Kestova: 5 members, 4 online.");
    // An assertion, because the row accesses below go up to index 4 and would be meaningless on a
    // shorter list.
    ASSERT_EQ(team.Members()->Size(), 5);
    EXPECT_EQ(Member(0)->Name(), u"Claire Martin (you)");
    EXPECT_EQ(Member(0)->Initials(), u"CM") << "from the plain display name";
    EXPECT_EQ(Member(0)->Email(), u"claire@kestova.test");
    EXPECT_TRUE(Member(0)->IsOnline());
    EXPECT_EQ(Member(0)->StatusLabel(), u"Online");
    EXPECT_FALSE(Member(0)->HasAssistances());
    EXPECT_EQ(Member(1)->StatusLabel(), u"Offline");
    // One session has its own wording without a number; from the next row on, 3 sessions, the
    // count is shown.
    EXPECT_EQ(Member(2)->AssistancesLabel(), u"In a support session");
    EXPECT_EQ(Member(3)->AssistancesLabel(), u"3 support sessions in progress");
    EXPECT_EQ(Member(4)->RoleLabel(), u"Administrator · Directory");
    EXPECT_FALSE(team.HasError());
}

TEST_F(TeamTest, AnEqualAnswerLeavesTheRowsAndAChangedOneReplacesThem)
{
    Await(team.RefreshAsync());
    // Attached after the first load, so that filling the list is not counted as a reset.
    QSignalSpy reset(team.Members(), &QAbstractItemModel::modelReset);
    TeamMemberItem* first = Member(0);
    Await(team.RefreshAsync());
    EXPECT_EQ(reset.count(), 0);
    // Compares addresses: the same row object must survive, where an equal new one would not be
    // enough.
    EXPECT_EQ(Member(0), first);

    services.server.State().Technicians[1].Online = true;
    Await(team.RefreshAsync());
    EXPECT_GT(reset.count(), 0);
    EXPECT_EQ(team.Summary(), u"Atelier Kestova: 5 members, 5 online.");
    EXPECT_TRUE(Member(1)->IsOnline());
}

TEST_F(TeamTest, FailuresShowTheirBannerAndKeepTheLastList)
{
    Await(team.RefreshAsync());
    // Status and code together choose the banner: 404 with "not_found" means an unknown section,
    // while 404 with another code falls back to the general message, as 500 does.
    const struct {
        int status;
        QString code;
        QString shown;
    } cases[] = {
        {404, u"not_found"_qs,
         u"The server does not know this section yet: it will come with its next update."_qs},
        {500, u"internal"_qs, ServerUnavailable},
        {404, u"other"_qs, ServerUnavailable},
    };
    for (const auto& c : cases) {
        // Armed anew in each round, since it covers only the next request to the path. No success
        // comes between the rounds, so each failure meets the banner of the one before.
        services.server.FailNext(TeamPath, c.status, c.code);
        Await(team.RefreshAsync());
        EXPECT_EQ(team.ErrorMessage(), c.shown) << c.code.toStdString();
        EXPECT_TRUE(team.HasError());
        EXPECT_EQ(team.Summary(), u"Atelier Kestova: 5 members, 4 online.");
        EXPECT_EQ(team.Members()->Size(), 5);
    }
    Await(team.RefreshAsync());
    EXPECT_FALSE(team.HasError()) << "cleared by the next success";
}

TEST_F(TeamTest, RefreshesNeverOverlapAndDisposalSilencesTheOneUnderWay)
{
    // The answer is held back, which keeps the first refresh under way for the checks that follow.
    services.server.MisbehaveNext(TeamPath, Fault::Hold);
    auto first = team.RefreshAsync();
    EXPECT_TRUE(team.IsLoading());
    // The request has to reach the server before the counts below mean anything; otherwise a
    // second request could hide behind a late first one.
    ASSERT_TRUE(
        Kestova::Testing::WaitUntil([&] { return services.server.CountRequests("GET", TeamPath) == 1; }));
    Await(team.RefreshAsync());
    EXPECT_EQ(services.server.CountRequests("GET", TeamPath), 1) << "a refresh during one does nothing";

    team.StartRefreshTimer();
    EXPECT_TRUE(team.IsRefreshTimerActive());
    team.Dispose();
    EXPECT_FALSE(team.IsRefreshTimerActive());
    // Finishes while the answer is still held, so it is the disposal that ends the refresh and not
    // a reply. Releasing the answer afterwards must leave the summary at its initial text.
    Await(std::move(first));
    services.server.ReleaseHeld();
    EXPECT_FALSE(team.HasError()) << "its own cancellation shows nothing";
    EXPECT_EQ(team.Summary(), u"Loading the team…");
    Await(team.RefreshAsync());
    EXPECT_EQ(services.server.CountRequests("GET", TeamPath), 1) << "nothing after disposal";
}

TEST(TeamMemberItemTest, InitialsComeFromTheFirstTwoWords)
{
    // Words are cut at spaces, and a piece holding only a tab is dropped: "jean", tab, "luc" gives
    // JL. A tab inside a piece does not cut it, so "anna\tmaria" is one word and gives A. A third
    // word is ignored, letters are put in upper case, and a name without words gives "?".
    const struct {
        QString name;
        QString initials;
    } cases[] = {
        {u"Anne Marie Dubois"_qs, u"AM"_qs}, {u"émilie"_qs, u"É"_qs}, {u"  jean   \t luc  "_qs, u"JL"_qs},
        {u"anna\tmaria"_qs, u"A"_qs},        {u"   "_qs, u"?"_qs},    {u""_qs, u"?"_qs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TeamMemberItem::InitialsOf(c.name), c.initials) << c.name.toStdString();
}

TEST(TeamMemberItemTest, EqualMembersGiveEqualRowsAndNoMemberIsRefused)
{
    const TeamMemberDto member(QUuid::createUuid(), u"Léa Roux"_qs, u"lea@kestova.test"_qs, u"technician"_qs,
                               u"Technician"_qs, false, true, 0, false);
    const TeamMemberItem a(&member);
    const TeamMemberItem b(&member);
    // Two separate rows built from one member: equality goes by content, not by address.
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a.HasAssistances()) << "0 sessions: no label";
    // Copies every value of the first member, its id included, and changes only the session count
    // from 0 to 2, so that count alone must make the rows differ.
    const TeamMemberDto busy(member.Id(), member.DisplayName(), member.Email(), member.Role(),
                             member.RoleLabel(), false, true, 2, false);
    EXPECT_FALSE(a == TeamMemberItem(&busy));
    EXPECT_THROW(TeamMemberItem(nullptr), Tarnivex::Core::ArgumentError);
}

} // namespace
