// The device list against the server double: loads and pushes, order, filters, labels and the row actions.
#include "DevicesTestFixture.h"

#include "workspace/devices/DevicePresence.h"

#include "contracts/Routes.h"

#include <QSignalSpy>

#include <algorithm>
#include <random>

namespace Kestova::Testing::Devices {
namespace {

using Tarnivex::Contracts::DevicesApi;
using Tarnivex::ServerDouble::Fault;
using Tarnivex::ServerDouble::ScriptedAnswer;
using Tarnivex::Workspace::DeviceItemViewModel;
using Tarnivex::Workspace::DevicePresence;

// Devices reach the section in two ways, as lists loaded from the server double and as single
// records pushed through Apply, and the tests check what the rows say after each or after a mix.
// Add changes the double's state alone, so a reload or a push has to follow before a row exists.
// Failures and special answers are scripted before the action that should meet them. Time moves
// when a test advances the manual clock, the fixture's list of opened sessions records what
// connecting produced, and its stop source plays the closing panel.
constexpr auto DevicesPath = "/api/app/v1/devices";

TEST_F(DevicesTest, LoadsOnlineFirstThenByNameAndShowsTheEmptyStateOnlyOnceLoaded)
{
    // A section cannot do without the technician's profile, so null is refused at construction and
    // not at first use.
    EXPECT_THROW(Tarnivex::Workspace::DevicesViewModel(services.api, nullptr, {}, {}, time),
                 Tarnivex::Core::ArgumentError);
    auto& devices = Section();
    EXPECT_FALSE(devices.IsEmpty()) << "nothing is announced before the server answered";
    Await(devices.ReloadAsync());
    EXPECT_TRUE(devices.IsLoaded());
    EXPECT_TRUE(devices.IsEmpty());

    Add({.Name = u"zèbre"_qs, .IsOnline = false});
    Add({.Name = u"Bureau"_qs});
    Add({.Name = u"accueil"_qs, .IsOnline = false});
    Add({.Name = u"Atelier"_qs});
    Await(devices.ReloadAsync());
    // Presence sorts before the name: accueil would come first by name but is offline, so it
    // follows Bureau. Within each half the case of the letters does not count.
    EXPECT_EQ(Names(), QStringList({u"Atelier"_qs, u"Bureau"_qs, u"accueil"_qs, u"zèbre"_qs}));
    EXPECT_EQ(devices.OnlineCount(), 2);
    EXPECT_FALSE(devices.IsEmpty());
    EXPECT_FALSE(devices.HasError());
}

TEST_F(DevicesTest, SearchIgnoresCaseAndSpacesAndReadsNameMachineAndSystem)
{
    Add({.Name = u"Accueil"_qs, .MachineName = u"RECEP-01"_qs, .OperatingSystem = u"Windows 11"_qs});
    Add({.Name = u"Compta"_qs, .MachineName = u"COMPTA-02"_qs, .OperatingSystem = u"Ubuntu 24.04"_qs});
    auto& devices = Section();
    Await(devices.ReloadAsync());
    // Each term is matched against one text made of the row's fields, which is why a term may run
    // across the end of the name into the machine name. A term of spaces trims to nothing and
    // filters nothing out.
    const struct {
        QString term;
        QStringList shown;
    } cases[] = {
        {u"   "_qs, {u"Accueil"_qs, u"Compta"_qs}},
        {u"recep"_qs, {u"Accueil"_qs}},       // machine name only
        {u"UBUNTU"_qs, {u"Compta"_qs}},       // system only, other case
        {u"cueil rec"_qs, {u"Accueil"_qs}},   // across the name, the space and the machine name
        {u"  compta-02 "_qs, {u"Compta"_qs}}, // trimmed
        {u"nowhere"_qs, {}},
    };
    for (const auto& c : cases) {
        devices.SetSearchText(c.term);
        EXPECT_EQ(Shown(), c.shown) << c.term.toStdString();
    }
    // After the last term the list shows nothing, yet All still counts both computers.
    EXPECT_EQ(devices.AllTab()->Count(), 2) << "the counts ignore the search";
}

// A list can be older than pushes that arrive while it is under way. The load then has to keep
// what the pushes brought and still remove what the server no longer lists.
TEST_F(DevicesTest, APushDuringALoadIsNeitherOverwrittenNorRemovedByIt)
{
    DeviceRecord kept{.Name = u"Accueil"_qs};
    DeviceRecord pushedOnly{.Name = u"Nouveau"_qs};
    DeviceRecord gone{.Name = u"Ancien"_qs};
    Add(kept);
    Add(gone);
    auto& devices = Section();
    Await(devices.ReloadAsync());

    // The next list is made while the old names hold, and held back until the pushes are in.
    server().State().Devices.removeLast();
    server().Script(ScriptedAnswer{"GET", QString::fromLatin1(DevicesPath), [] {
                                       Tarnivex::ServerDouble::DoubleResponse r{0};
                                       r.Misbehaviour = Fault::Hold;
                                       return r;
                                   }()});
    auto reload = devices.ReloadAsync();
    // The first reload made one request, so the second means that the held load has begun. Pushing
    // earlier would test a push before a load, which is another case.
    ASSERT_TRUE(WaitUntil([&] { return Count("GET", QString::fromLatin1(DevicesPath)) == 2; }));
    DeviceRecord renamed = kept;
    renamed.Name = u"Accueil (rez)"_qs;
    // Apply takes a pointer, so the record is kept in a local that outlives the call.
    const auto renamedDto = renamed.Dto();
    const auto pushedDto = pushedOnly.Dto();
    devices.Apply(&renamedDto);
    devices.Apply(&pushedDto);
    // A revoked record removes its row. For a computer that has no row there is nothing to remove,
    // and none may be added.
    DeviceRecord revokedUnknown{.Name = u"Fantôme"_qs, .IsRevoked = true};
    const auto revokedDto = revokedUnknown.Dto();
    devices.Apply(&revokedDto);
    server().ReleaseHeld();
    Await(std::move(reload));

    EXPECT_EQ(Names(), QStringList({u"Accueil (rez)"_qs, u"Nouveau"_qs}))
        << "the pushed name wins, the pushed computer stays, the unlisted one goes, a revoked stranger adds "
           "nothing";
    EXPECT_THROW(devices.Apply(nullptr), Tarnivex::Core::ArgumentError);
}

// Single pushes have to move rows and not reset the model, because a reset would make a view drop
// its scroll position and its delegates.
TEST_F(DevicesTest, RowsMoveInPlaceAndEqualNamesPutTheLastUpdatedSecond)
{
    DeviceRecord a{.Name = u"poste"_qs};
    DeviceRecord b{.Name = u"POSTE"_qs};
    DeviceRecord c{.Name = u"Zénith"_qs};
    Add(a);
    Add(b);
    Add(c);
    auto& devices = Section();
    Await(devices.ReloadAsync());
    QSignalSpy resets(devices.Devices(), &QAbstractItemModel::modelReset);
    QSignalSpy moves(devices.Devices(), &QAbstractItemModel::rowsMoved);

    const auto first = devices.Row(0);
    // The two names are equal ignoring case, so either record may stand first. The one that does
    // is pushed again unchanged: the update alone sends it behind its equal.
    const auto again = a.Id == first->Id() ? a.Dto() : b.Dto();
    devices.Apply(&again);
    EXPECT_EQ(devices.Row(1), first) << "of two equal names, the one updated last comes second";

    // Copied before the rename below, so it still carries the old name and gets the new one later.
    DeviceRecord offline = c;
    offline.IsOnline = false;
    c.Name = u"Alpha"_qs; // still online: it goes first
    const auto up = c.Dto();
    devices.Apply(&up);
    EXPECT_EQ(devices.Row(0)->Name(), u"Alpha");
    offline.Name = u"Alpha"_qs;
    const auto down = offline.Dto();
    devices.Apply(&down);
    // The order is now the two online computers and then Alpha, although Alpha sorts first by
    // name.
    EXPECT_EQ(devices.Row(2)->Name(), u"Alpha") << "going offline moves below every online row";
    EXPECT_EQ(devices.OnlineCount(), 2);
    EXPECT_EQ(resets.count(), 0);
    // The three pushes take a row from 0 to 1, from 2 to 0 and from 0 to 2. The check asks for at
    // least two announced moves and leaves room for how they are reported.
    EXPECT_GE(moves.count(), 2);
}

// A whole list is placed in one pass for speed, and merging one record at a time serves as the
// reference for the order. Both models get the same data, and their rows have to match by id after
// a first list and after a heavily changed second one.
TEST_F(DevicesTest, ALoadPlacesItsRowsAsMergingThemOneByOneWouldAndAnnouncesThemInOneInsertion)
{
    // Names that collide ignoring case, both presences, and a second list with renames, presence changes,
    // removals, newcomers, a repeated computer and a revoked one.
    std::mt19937 random(7);
    // The generator has a fixed seed, so a failing order can be reproduced by running the test
    // again.
    std::vector<DeviceRecord> records;
    // Three records share each number: 5, 45 and 85 become "poste 5", "POSTE 5" and "poste 5".
    // Ties are thus common, and the order among equals is tested as well.
    for (int i = 0; i < 120; ++i)
        records.push_back(
            {.Name = (i % 3 ? u"poste %1"_qs : u"POSTE %1"_qs).arg(i % 40), .IsOnline = random() % 2 == 0});
    const auto listOf = [](const std::vector<DeviceRecord>& from) {
        std::vector<std::optional<Tarnivex::Contracts::DeviceDto>> items;
        for (const DeviceRecord& r : from)
            items.emplace_back(r.Dto());
        return Tarnivex::Contracts::MakeList(std::move(items));
    };
    std::vector<DeviceRecord> next;
    for (std::size_t i = 0; i < records.size(); ++i) {
        DeviceRecord r = records[i];
        // Drops 11 of the 120 records, those at 0, 11 and so on up to 110. The changes below can
        // meet on one record: 35 both flips its presence and gets a new name.
        if (i % 11 == 0)
            continue; // no longer listed
        if (i % 5 == 0)
            r.IsOnline = !r.IsOnline;
        if (i % 7 == 0)
            r.Name = u"Poste %1"_qs.arg(random() % 40);
        // Nine records are still listed but revoked, 13 to 117 in steps of 13, since 0 was already
        // dropped. They have to vanish like the unlisted ones.
        if (i % 13 == 0)
            r.IsRevoked = true;
        next.push_back(r);
    }
    for (int i = 0; i < 30; ++i)
        next.push_back({.Name = u"poste %1"_qs.arg(random() % 40), .IsOnline = random() % 2 == 0});
    // Index 3 is the original record 4, because record 0 was skipped. The same computer is then
    // listed twice and must still give one row.
    next.push_back(next[3]);
    // The list's own order must not help the placement, so it is mixed. Both models later read the
    // same mixed order, on which the places of equal names depend.
    std::shuffle(next.begin(), next.end(), random);

    // The reference: each device merged in turn, the unlisted ones removed first.
    auto& merged = Section();
    Tarnivex::Workspace::DevicesViewModel devices(services.api, &*profile, {}, stop.get_token(), time);
    // The records go in one by one in list order, because the turn of an update decides the place
    // among equal names.
    for (const DeviceRecord& r : records)
        devices.Update(r.Dto());
    QSignalSpy inserted(merged.Devices(), &QAbstractItemModel::rowsInserted);
    QSignalSpy resets(merged.Devices(), &QAbstractItemModel::modelReset);
    QSignalSpy online(&merged, &Tarnivex::Workspace::DevicesViewModel::onlineCountChanged);
    // The counter is read at the moment of the call, so the list counts as made after the pushes
    // so far and no row is treated as newer than it.
    merged.ApplyList(listOf(records), merged.PushCounter());
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(online.count(), 1) << "one refresh for the whole load";

    // Compares ids and not names: with so many equal names, two wrongly swapped rows would look
    // the same.
    const auto order = [](const Tarnivex::Workspace::DevicesViewModel& model) {
        std::vector<QUuid> ids;
        for (int i = 0; i < model.Devices()->Size(); ++i)
            ids.push_back(model.Row(i)->Id());
        return ids;
    };
    EXPECT_EQ(order(merged), order(devices));

    // The reference has no list to tell it what is gone, so each unlisted computer is pushed to it
    // as revoked. This comes before the updates so that both models start those from the same
    // rows.
    for (const DeviceRecord& r : records)
        if (std::none_of(next.begin(), next.end(), [&](const DeviceRecord& n) { return n.Id == r.Id; })) {
            DeviceRecord gone = r;
            gone.IsRevoked = true;
            devices.Update(gone.Dto());
        }
    for (const DeviceRecord& r : next)
        devices.Update(r.Dto());
    merged.ApplyList(listOf(next), merged.PushCounter());
    EXPECT_EQ(order(merged), order(devices));
    EXPECT_EQ(merged.OnlineCount(), devices.OnlineCount());
    // After the shuffle the first record may be a revoked one, so the expected presence is taken
    // from the record itself.
    EXPECT_EQ(merged.Find(next[0].Id) != nullptr, !next[0].IsRevoked);
    // The second list removes, adds and moves many rows, and even then no reset is allowed.
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(DevicesTest, AListOverTheAnswerLimitIsCalledUnreadableAndLeavesTheListAsItWas)
{
    Add({.Name = u"Accueil"_qs});
    auto& devices = Section();
    Await(devices.ReloadAsync());
    // About 400 bytes each: well past the client's 1 MiB limit.
    for (int i = 0; i < 4000; ++i)
        Add({.Name = u"Poste %1"_qs.arg(i)});
    // About 4,000 times 400 bytes is 1.6 million, against a limit of 1,048,576. The answer is
    // refused as a whole, so not even the first part of it reaches the rows.
    Await(devices.ReloadAsync());
    EXPECT_EQ(devices.ErrorMessage(), u"Unreadable response from the server."_qs);
    EXPECT_EQ(Names(), QStringList({u"Accueil"_qs}));
}

TEST_F(DevicesTest, RowTexts)
{
    auto& devices = Section();
    struct Case {
        const char* what;
        DeviceRecord device;
        QString detail;
        QString update;
        QString chip;
        QString connect;
    };
    // The detail joins machine name, system and agent version, and a part that is missing or
    // repeats the name goes together with its separator: the first case drops the machine name,
    // the second the agent version. An empty update or chip text means that the row shows none. A
    // running update also replaces the connect label.
    const Case cases[] = {
        {"name equals the machine name",
         {.Name = u"POSTE"_qs},
         u"Windows 11 · agent 3.4.1"_qs,
         {},
         {},
         u"Connect"_qs},
        {"failed without a version or a reason",
         {.Name = u"A"_qs, .AgentVersion = {}, .UpdateStatus = u"failed"_qs},
         u"POSTE · Windows 11"_qs,
         u"Update failed: unknown reason"_qs,
         u"Update failed"_qs,
         u"Connect"_qs},
        {"failed with a version",
         {.Name = u"B"_qs,
          .AvailableVersion = u"3.5.0"_qs,
          .UpdateStatus = u"failed"_qs,
          .UpdateDetail = u"disque plein"_qs},
         u"POSTE · Windows 11 · agent 3.4.1"_qs,
         QString::fromUtf8("Update failed: disque plein (version 3.5.0: “Update” to try again)"),
         u"Update failed"_qs,
         u"Connect"_qs},
        {"installing",
         {.Name = u"C"_qs, .AvailableVersion = u"3.5.0"_qs, .UpdateStatus = u"installing"_qs},
         u"POSTE · Windows 11 · agent 3.4.1"_qs,
         QString::fromUtf8("Update in progress…"),
         QString::fromUtf8("Updating…"),
         QString::fromUtf8("Updating…")},
        {"available, free",
         {.Name = u"D"_qs, .AvailableVersion = u"3.5.0"_qs},
         u"POSTE · Windows 11 · agent 3.4.1"_qs,
         u"Version 3.5.0 available: installed as soon as the computer is free. Click to install it now."_qs,
         u"Update 3.5.0"_qs,
         u"Connect"_qs},
        {"available, offline",
         {.Name = u"E"_qs, .IsOnline = false, .AvailableVersion = u"3.5.0"_qs},
         u"POSTE · Windows 11 · agent 3.4.1"_qs,
         u"Version 3.5.0 available: installed as soon as the computer is free (online, with no support session in progress)."_qs,
         u"Update 3.5.0"_qs,
         u"Offline"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto dto = c.device.Dto();
        // Pushed and not loaded: the server double does not know these computers, so a reload here
        // would remove the rows.
        devices.Apply(&dto);
        const DeviceItemViewModel* row = devices.Find(c.device.Id);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->DetailLabel(), c.detail);
        EXPECT_EQ(row->UpdateLabel(), c.update);
        EXPECT_EQ(row->UpdateChipLabel(), c.chip);
        EXPECT_EQ(row->ConnectLabel(), c.connect);
        EXPECT_EQ(row->PresenceLabel(),
                  c.device.IsOnline ? u"Online"_qs : QString::fromUtf8("Offline · just now"));
    }
}

// Checks the rights and texts that follow from who holds the session, then lets the clock run to
// see the presence text age without news from the server.
TEST_F(DevicesTest, SessionsRightsAndPresenceAging)
{
    // Two separate facts: having enrolled the computer gives the right to manage it without being
    // an administrator, and holding the active session makes that session the technician's own.
    DeviceRecord mine{
        .Name = u"Mien"_qs, .EnrolledById = TechnicianId(), .ActiveTechnicianId = TechnicianId()};
    DeviceRecord theirs{
        .Name = u"Autre"_qs, .ActiveTechnicianId = QUuid::createUuid(), .ActiveTechnicianName = u"Hugo"_qs};
    DeviceRecord asleep{.Name = u"Veille"_qs, .IsOnline = false, .CanWake = true};
    auto& devices = Section();
    for (const auto* device : {&mine, &theirs}) {
        const auto dto = device->Dto();
        devices.Apply(&dto);
    }
    const auto asleepDto = asleep.Dto();
    devices.Apply(&asleepDto);
    const auto* own = devices.Find(mine.Id);
    EXPECT_TRUE(own->IsOwnSession());
    EXPECT_TRUE(own->CanReturnToSession());
    EXPECT_EQ(own->SessionLabel(), u"Your support session in progress");
    EXPECT_TRUE(own->CanManage()) << "installed by this technician";
    const auto* other = devices.Find(theirs.Id);
    EXPECT_TRUE(other->CanTakeOver());
    // A colleague's session offers take-over in place of a plain connection.
    EXPECT_FALSE(other->CanConnect());
    EXPECT_EQ(other->SessionLabel(), u"Support session: Hugo");
    EXPECT_FALSE(other->CanManage());
    auto* sleeping = devices.Find(asleep.Id);
    // An offline computer that can be woken offers the wake button where the connect button would
    // be.
    EXPECT_TRUE(sleeping->ShowWake());
    EXPECT_FALSE(sleeping->ShowConnect());
    EXPECT_EQ(sleeping->PresenceTip(), DevicePresence::LastSeenExact(*asleepDto.LastSeenAt()));

    // The presence timer ages the relative texts once a minute without a push, until the panel stops.
    EXPECT_EQ(sleeping->PresenceLabel(), QString::fromUtf8("Offline · just now"));
    // 61 s pass the first full minute and the next 60 s make 121, hence "2 min". The events are
    // drained each time so that the timer's refresh has run before the label is read.
    time.Advance(std::chrono::seconds(61));
    DrainEvents();
    EXPECT_EQ(sleeping->PresenceLabel(), QString::fromUtf8("Offline · 1 min ago"));
    time.Advance(std::chrono::seconds(60));
    DrainEvents();
    EXPECT_EQ(sleeping->PresenceLabel(), QString::fromUtf8("Offline · 2 min ago"));
    stop.request_stop();
    // 181 s have now passed since the start, which would read "3 min". The text stays at 2 because
    // the stop ended the timer.
    time.Advance(std::chrono::seconds(60));
    DrainEvents();
    EXPECT_EQ(sleeping->PresenceLabel(), QString::fromUtf8("Offline · 2 min ago"));
}

TEST_F(DevicesTest, ConnectOpensTheSessionAndMapsTheBusyAnswers)
{
    DeviceRecord free{.Name = u"Libre"_qs};
    DeviceRecord busy{.Name = u"Occupé"_qs};
    Add(free);
    Add(busy);
    auto& devices = Section();
    Await(devices.ReloadAsync());

    // The session is handed to the fixture's callback, which collects it. The row has to be free
    // again afterwards, or its buttons would stay blocked.
    Await(devices.ConnectCommand()->RunAsync(devices.Find(free.Id)));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].DeviceId(), free.Id);
    EXPECT_FALSE(devices.Find(free.Id)->IsBusy());
    EXPECT_FALSE(devices.HasError());

    const struct {
        const char* code;
        QString text;
    } answers[] = {
        {"device_busy",
         QString::fromUtf8("Another technician has just connected to this computer: “Take over” ends "
                           "their support session and opens yours.")},
        {"take_over_forbidden", u"A colleague is helping the customer on this computer with a code: only an "
                                u"organization administrator can interrupt them."_qs},
        {"device_offline", u"This computer is not connected: it may be turned off or off the network."_qs},
        {"whatever", u"The server is temporarily unavailable. Try again in a moment."_qs},
    };
    // All four answers carry status 409, so the text is chosen by the code in the body. An unknown
    // code falls back to the general message.
    for (const auto& a : answers) {
        server().FailNext(DevicesApi::DevicePath(busy.Id) + u"/connect"_qs, 409, QString::fromLatin1(a.code));
        Await(devices.ConnectAsync(devices.Find(busy.Id)));
        EXPECT_EQ(devices.ErrorMessage(), a.text) << a.code;
    }
    // Still the one session from the free computer: a refused connection must not open anything.
    EXPECT_EQ(opened.size(), 1u);
    server().FailNext(DevicesApi::DevicePath(busy.Id) + u"/connect"_qs, 409, u"device_busy"_qs);
    // The same code means something else when the technician wanted to go back: their own session
    // has ended and somebody else holds the computer, so the text differs from that of a plain
    // connection.
    Await(devices.ReturnToSessionAsync(devices.Find(busy.Id)));
    EXPECT_TRUE(
        devices.ErrorMessage().startsWith(u"Your support session on this computer ended in the meantime"));
}

// "Back to my support session" asks for the device session again: the server answers the technician's own
// session in progress, never that another technician holds the computer.
TEST_F(DevicesTest, BackToMySupportSessionReopensTheSessionInProgress)
{
    DeviceRecord device{.Name = u"Accueil"_qs};
    Add(device);
    auto& devices = Section();
    Await(devices.ReloadAsync());
    Await(devices.ConnectAsync(devices.Find(device.Id)));
    ASSERT_EQ(opened.size(), 1u);
    // The row has to learn from the server that the session in progress is the technician's own.
    // That decides whether going back is offered.
    Await(devices.ReloadAsync());
    auto* row = devices.Find(device.Id);
    ASSERT_TRUE(row->IsOwnSession());

    Await(devices.ReturnToSessionAsync(row));
    EXPECT_FALSE(devices.HasError()) << devices.ErrorMessage().toStdString();
    ASSERT_EQ(opened.size(), 2u);
    // Going back makes a second call and a second opening, but the request carries the same id.
    EXPECT_EQ(opened[1].Id(), opened[0].Id()) << "the same session, not a new one";
}

// Taking over ends a colleague's session, so one click arms it and a second one sends it. The
// arming has to lapse with time and also when there is no longer a session to end.
TEST_F(DevicesTest, TakeOverTakesTwoClicksAndIsDisarmedWhenTheColleaguesSessionEnds)
{
    DeviceRecord theirs{
        .Name = u"Autre"_qs, .ActiveTechnicianId = QUuid::createUuid(), .ActiveTechnicianName = u"Hugo"_qs};
    Add(theirs);
    auto& devices = Section();
    Await(devices.ReloadAsync());
    auto* row = devices.Find(theirs.Id);
    const QString connect = DevicesApi::DevicePath(theirs.Id) + u"/connect"_qs;

    Await(devices.TakeOverAsync(row));
    EXPECT_EQ(row->TakeOverLabel(), u"Confirm takeover");
    EXPECT_EQ(Count("POST", connect), 0) << "the first click only arms";
    time.Advance(std::chrono::seconds(5));
    EXPECT_EQ(row->TakeOverLabel(), u"Take over") << "disarmed after 5 s";

    Await(devices.TakeOverAsync(row));
    // A copy without the active technician, pushed while the take-over is armed. No time passes on
    // the manual clock, so the label can be reset only by this push.
    DeviceRecord ended = theirs;
    ended.ActiveTechnicianId.reset();
    ended.ActiveTechnicianName.clear();
    const auto endedDto = ended.Dto();
    devices.Apply(&endedDto);
    EXPECT_EQ(row->TakeOverLabel(), u"Take over")
        << "an armed take-over never outlives the colleague's session";

    const auto again = theirs.Dto();
    devices.Apply(&again);
    // The session is back but the earlier arming is gone, so two calls are needed again. The
    // single POST counted below shows that the first of them sent nothing.
    Await(devices.TakeOverAsync(row));
    Await(devices.TakeOverAsync(row));
    ASSERT_EQ(Count("POST", connect), 1);
    // The flag in the query is what sets a take-over apart from a plain connection to the same
    // path.
    EXPECT_EQ(server().Requests().last().Query.queryItemValue(u"takeOver"_qs), u"true");
    EXPECT_EQ(opened.size(), 1u);
}

// Turns each answer of the wake call into the line shown on the row, including answers that name
// no sender or no known outcome.
TEST_F(DevicesTest, WakeOutcomes)
{
    DeviceRecord asleep{.Name = u"Veille"_qs, .IsOnline = false, .CanWake = true};
    Add(asleep);
    auto& devices = Section();
    Await(devices.ReloadAsync());
    auto* row = devices.Find(asleep.Id);
    // Outcomes are compared exactly: "SENT" in capitals is not "sent" and gets the same text as an
    // answer without an outcome. An empty list of senders is replaced by a general phrase.
    const struct {
        const char* answer;
        QString status;
    } cases[] = {
        {R"({"outcome":"sent","via":["POSTE-A","POSTE-B"]})",
         u"Wake-up sent by POSTE-A, POSTE-B: the computer appears online once it has started."_qs},
        {R"({"outcome":"sent","via":[]})",
         u"Wake-up sent by a computer on the same network: the computer appears online once it has started."_qs},
        {R"({"outcome":"no_peer"})",
         u"No other permanent computer on the same network is online: the wake-up could not be sent."_qs},
        {R"({"outcome":"not_wakeable"})",
         u"This computer has not yet announced its network cards (older program): it cannot be woken up."_qs},
        {R"({"outcome":"SENT"})", u"The computer is already online."_qs},
        {R"({})", u"The computer is already online."_qs},
    };
    // One row goes through all the cases in turn, so each status also has to replace the one
    // before it.
    for (const auto& c : cases) {
        server().AnswerNext(DevicesApi::WakePath(asleep.Id), 200, "application/json", c.answer);
        Await(devices.WakeCommand()->RunAsync(row));
        EXPECT_EQ(row->WakeStatus(), c.status) << c.answer;
        EXPECT_FALSE(row->IsBusy());
    }
    DeviceRecord up = asleep;
    up.IsOnline = true;
    const auto upDto = up.Dto();
    devices.Apply(&upDto);
    EXPECT_FALSE(row->HasWakeStatus()) << "cleared once the computer is online";
}

// Both actions leave the row to be refreshed by a push or a load, so the accepted calls are
// checked in the double's state and the failures in the error line.
TEST_F(DevicesTest, UpdateNowRenameAndTheirFailures)
{
    DeviceRecord device{.Name = u"Accueil"_qs, .AvailableVersion = u"3.5.0"_qs};
    Add(device);
    auto& devices = Section();
    Await(devices.ReloadAsync());
    auto* row = devices.Find(device.Id);

    Await(devices.UpdateNowAsync(row));
    EXPECT_EQ(server().State().Devices[0].value(u"updateStatus").toString(), u"pending");
    // The same code as for a busy connection, but for an update it is no refusal for good: the
    // text says that the update runs later.
    server().FailNext(DevicesApi::UpdatePath(device.Id), 409, u"device_busy"_qs);
    Await(devices.UpdateNowAsync(row));
    EXPECT_EQ(devices.ErrorMessage(),
              u"A support session is in progress on this computer: the update will run when it ends."_qs);

    // The edited name is trimmed before it is compared with the current one. What remains is
    // equal, so the box is tidied and no request is made.
    row->SetEditName(u"  Accueil  "_qs);
    Await(devices.RenameAsync(row));
    EXPECT_EQ(Count("PATCH", DevicesApi::DevicePath(device.Id)), 0) << "the same name, trimmed: no call";
    EXPECT_EQ(row->EditName(), u"Accueil");

    row->SetEditName(u"  Réception "_qs);
    Await(devices.RenameAsync(row));
    EXPECT_FALSE(devices.HasError()) << "the next action clears the error line";
    EXPECT_EQ(server().State().Devices[0].value(u"name").toString(), u"Réception") << "sent trimmed";

    // One character over the limit of 100. Unlike a tab's name, the refused text does not stay in
    // the box.
    row->SetEditName(QString(101, u'x'));
    Await(devices.RenameAsync(row));
    EXPECT_EQ(devices.ErrorMessage(), u"Name empty or too long (100 characters at most)."_qs);
    EXPECT_EQ(row->EditName(), u"Accueil") << "the box returns to the server's name";
}

// A removal is armed by the first click and sent by the second. The tests that follow cover how
// failures count, and that no list, old or new, brings a removed computer back.
TEST_F(DevicesTest, RevokeTakesTwoClicksAndNotFoundCountsAsDone)
{
    DeviceRecord a{.Name = u"A"_qs};
    DeviceRecord b{.Name = u"B"_qs};
    Add(a);
    Add(b);
    auto& devices = Section(true);
    Await(devices.ReloadAsync());
    EXPECT_TRUE(devices.IsAdmin());
    EXPECT_TRUE(devices.Find(a.Id)->CanManage());

    Await(devices.RevokeAsync(devices.Find(a.Id)));
    EXPECT_EQ(devices.Find(a.Id)->RevokeLabel(), u"Confirm: remove access and uninstall");
    EXPECT_EQ(Count("DELETE", DevicesApi::DevicePath(a.Id)), 0);
    Await(devices.RevokeAsync(devices.Find(a.Id)));
    EXPECT_FALSE(devices.Find(a.Id));
    // The server keeps the record and marks it as revoked, so the computer still stands at index 0
    // of its list. The later reload depends on this.
    EXPECT_TRUE(server().State().Devices[0].value(u"isRevoked").toBool());

    server().FailNext(DevicesApi::DevicePath(b.Id), 500, u"boom"_qs);
    // Each attempt takes its own pair of calls. The scripted failure waits for the second one, as
    // arming makes no request.
    Await(devices.RevokeAsync(devices.Find(b.Id)));
    Await(devices.RevokeAsync(devices.Find(b.Id)));
    EXPECT_TRUE(devices.Find(b.Id)) << "a failed removal keeps the row";
    EXPECT_TRUE(devices.HasError());
    // A computer that the server no longer knows is already gone, which is what the technician
    // asked for. The row is removed and no error is shown.
    server().FailNext(DevicesApi::DevicePath(b.Id), 404, u"not_found"_qs);
    Await(devices.RevokeAsync(devices.Find(b.Id)));
    Await(devices.RevokeAsync(devices.Find(b.Id)));
    EXPECT_FALSE(devices.Find(b.Id));
    EXPECT_FALSE(devices.HasError());

    // The server lists the removed computer as revoked: a load leaves it out.
    Await(devices.ReloadAsync());
    EXPECT_FALSE(devices.Find(a.Id));

    // A list made before a removal and answered after it does not bring the computer back.
    DeviceRecord c{.Name = u"C"_qs};
    Add(c);
    Await(devices.ReloadAsync());
    server().Script(ScriptedAnswer{"GET", QString::fromLatin1(DevicesPath), [] {
                                       Tarnivex::ServerDouble::DoubleResponse r{0};
                                       r.Misbehaviour = Fault::Hold;
                                       return r;
                                   }()});
    // Several lists were loaded before in this test, so the wait below counts from here and not
    // from zero.
    const int lists = Count("GET", QString::fromLatin1(DevicesPath));
    auto reload = devices.ReloadAsync();
    ASSERT_TRUE(WaitUntil([&] { return Count("GET", QString::fromLatin1(DevicesPath)) == lists + 1; }));
    // Both calls complete while the list request is still held, which makes the removal newer than
    // the list that names the computer.
    Await(devices.RevokeAsync(devices.Find(c.Id)));
    Await(devices.RevokeAsync(devices.Find(c.Id)));
    EXPECT_FALSE(devices.Find(c.Id));
    server().ReleaseHeld();
    Await(std::move(reload));
    EXPECT_FALSE(devices.Find(c.Id)) << "the removal is newer than the list";
}

// Work cut short because the panel closes is not a failure. Neither a load under way nor an action
// started afterwards may leave an error or a busy row behind.
TEST_F(DevicesTest, ThePanelsStopIsNeverReported)
{
    Add({.Name = u"A"_qs});
    auto& devices = Section();
    Await(devices.ReloadAsync());
    // Keeps the second load without its answer, so that the stop meets it halfway.
    server().MisbehaveNext(QString::fromLatin1(DevicesPath), Fault::Stall);
    auto reload = devices.ReloadAsync();
    ASSERT_TRUE(WaitUntil([&] { return Count("GET", QString::fromLatin1(DevicesPath)) == 2; }));
    stop.request_stop();
    // The cancelled load still has to finish its task normally. An exception or an endless wait
    // would show up here.
    Await(std::move(reload));
    EXPECT_FALSE(devices.HasError());
    // A cancelled load is not an empty list, so the row from the first load stays.
    EXPECT_EQ(devices.Devices()->Size(), 1);
    // The stop has already been requested when this action begins, so it also has to end quietly
    // and clear the busy mark it may have set.
    Await(devices.UpdateNowAsync(devices.Row(0)));
    EXPECT_FALSE(devices.HasError());
    EXPECT_FALSE(devices.Row(0)->IsBusy());
}

} // namespace
} // namespace Kestova::Testing::Devices
