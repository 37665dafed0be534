// The support request item: what it shows of each server record, its countdown and connecting display on
// a manual monotonic clock, the notes draft and the close button's two clicks.
#include "workspace/support/PlainSupportChat.h"
#include "workspace/support/SupportRequestItemViewModel.h"

#include "SupportRequestItemWriter.h"

#include "core/Confirmation.h"

#include "ManualTimeSource.h"

#include <QMetaProperty>
#include <QSet>
#include <QSignalSpy>

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

using Kestova::Testing::ManualTimeSource;
using Tarnivex::Contracts::DateTimeOffset;
using Tarnivex::Contracts::SupportAgentDto;
using Tarnivex::Contracts::SupportRequestDto;
using Tarnivex::Workspace::PlainSupportChat;
using Tarnivex::Workspace::SupportRequestItemViewModel;
using Tarnivex::Workspace::SupportRequestItemWriter;

using namespace std::chrono_literals;

namespace {

// Builds server records field by field, feeds them to a view model wired to a plain chat and a
// hand-moved clock, and checks the texts, flags and signals that come out. Record is the editable
// form of a request: a test changes its fields, calls Build() and gives the result to Item's
// constructor or to Update(). Tests move time with Item::time.Advance() and then call Tick() where
// the model has to refresh what depends on the clock. State that is no part of a record, such as a
// pending hand-over or the busy flag, goes in through SupportRequestItemWriter. The last two tests
// walk Qt's meta-object instead of naming members, so new signals and properties come under them
// without an edit.
const DateTimeOffset Created = *DateTimeOffset::FromParts(2026, 3, 1, 10, 0, 0, 0, 0);

// Defaults describe a fresh code with nobody on the other side. Text fields without an initializer
// are null QStrings, which matters for GuestName, LeavingGuestName and InvitedBy: null means
// nobody, while an empty text means somebody without a name. The Id is random for each new Record,
// but copying a Record keeps it.
struct Record {
    QUuid Id = QUuid::createUuid();
    QString Code = u"12345678"_qs;
    QString Status = u"waiting"_qs;
    int ExpiresIn = 600;
    bool CodeEntered = false;
    QString ClientAddress;
    std::optional<SupportAgentDto> Agent;
    QString Control;
    QString Elevation;
    QString ElevationMode;
    std::optional<QUuid> DeviceId;
    bool Restarting = false;
    QString Notes;
    QString GuestName;
    QString InvitedBy;
    QString LeavingGuestName;

    // Can be called again after each edit, so one Record can play a series of server answers about
    // the same request. CodeEntered becomes a timestamp or no value at all, because the contract
    // carries the moment of entry and not a flag.
    SupportRequestDto Build() const
    {
        return SupportRequestDto(Id, Code, Status, Created, Created, ExpiresIn,
                                 CodeEntered ? std::optional<DateTimeOffset>(Created) : std::nullopt,
                                 ClientAddress, Agent, Control, Elevation, ElevationMode, DeviceId,
                                 Restarting, {}, {}, {}, Notes, GuestName, InvitedBy, LeavingGuestName);
    }
};

// The defaults match Joined(): same address as the client, so no address warning arises unless a
// test changes one side. The country is left null, and a test that needs a location passes it.
SupportAgentDto OnlineAgent(bool online = true, QString platform = u"windows"_qs, QString user = u"marie"_qs,
                            QString address = u"203.0.113.7"_qs, QString country = {},
                            bool anonymized = false)
{
    return SupportAgentDto(u"POSTE-42"_qs, user, u"Windows 11"_qs, u"3.1.0"_qs, address, online, Created,
                           platform, country, anonymized);
}

// Gives a request whose code was entered and whose computer is online. The control argument
// defaults to a null text, which stands for consent not asked for yet.
Record Joined(QString control = {})
{
    Record r;
    r.Status = u"agent_connected"_qs;
    r.CodeEntered = true;
    r.ClientAddress = u"203.0.113.7"_qs;
    r.Agent = OnlineAgent();
    r.Control = std::move(control);
    return r;
}

// Member order matters: model receives time in its constructor, so time has to be declared first
// to be built before the model and destroyed after it.
struct Item {
    explicit Item(const Record& record) : model(record.Build(), std::make_unique<PlainSupportChat>(), time) {}
    ManualTimeSource time;
    SupportRequestItemViewModel model;
    // The downcast holds only because the constructor above passes a PlainSupportChat. Giving the
    // model another chat type would make this undefined behaviour.
    PlainSupportChat& Chat() { return static_cast<PlainSupportChat&>(model.Chat()); }
};

} // namespace

TEST(SupportRequestItem, CodesAreShownInPairsAndFoundWithOrWithoutBlanks)
{
    struct Case {
        QString code;
        QString shown;
    };
    // Pairing applies to exactly eight ASCII digits. Seven digits, a trailing letter, or eight
    // digits of another script come out unchanged, so a test for "is a digit" that accepts all of
    // Unicode would break the last case.
    const Case cases[] = {{u"12345678"_qs, u"12 34 56 78"_qs},
                          {u"1234567"_qs, u"1234567"_qs},
                          {u"1234567a"_qs, u"1234567a"_qs},
                          {u"١٢٣٤٥٦٧٨"_qs, u"١٢٣٤٥٦٧٨"_qs}};
    for (const auto& c : cases) {
        Record r;
        r.Code = c.code;
        Item item(r);
        EXPECT_EQ(item.model.CodeLabel(), c.shown);
        EXPECT_EQ(item.model.TitleLabel(), c.shown);
        EXPECT_TRUE(item.model.SearchKey().contains(c.code)) << c.code.toStdString();
    }
    // With 12345678 the key has to hold both forms: "3456" crosses the blank in "12 34 56 78" and
    // matches only the raw code, while "34 56" matches only the paired one.
    Item paired(Record{});
    EXPECT_TRUE(paired.model.SearchKey().contains(u"3456"_qs)) << "typed without the blank between pairs";
    EXPECT_TRUE(paired.model.SearchKey().contains(u"34 56"_qs));

    Record device = Joined();
    // A device session has a DeviceId and no code to read out, so the label falls back to a fixed
    // word and the information line drops its code part.
    device.Code = QString(u""_qs);
    device.DeviceId = QUuid::createUuid();
    device.Elevation = u"installed"_qs;
    Item session(device);
    EXPECT_TRUE(session.model.IsDeviceSession());
    EXPECT_EQ(session.model.CodeLabel(), u"Permanent"_qs);
    EXPECT_EQ(session.model.ConnectedInfo(), u"marie · Windows 11 · 203.0.113.7"_qs) << "no code item";
    EXPECT_FALSE(session.model.Agent().HasAddressWarning());
    // ElevationMode was left null here. The sentence still speaks of permanent access, so the
    // device session itself decides it and not the mode.
    EXPECT_EQ(session.model.ElevationState().Label(),
              u"Permanent access: administrator component, direct access (visible on the computer)."_qs);
}

TEST(SupportRequestItem, CountdownFollowsTheMonotonicClockFromEachRecord)
{
    Record r;
    // 125 seconds show as 2:05; after 120 more the rest is 5 seconds, shown as 0:05. Minutes are
    // not padded, seconds are.
    r.ExpiresIn = 125;
    Item item(r);
    EXPECT_EQ(item.model.RemainingLabel(), u"Expires in 2:05"_qs);
    EXPECT_EQ(item.model.InfoLabel(), u"Expires in 2:05 · read this code out to the customer"_qs);
    // The spy starts after construction, so it counts only the changes made by the ticks. The
    // first Tick() changes the line and the second finds the same text, hence a count of one.
    QSignalSpy remaining(&item.model, &SupportRequestItemViewModel::infoLabelChanged);
    item.time.Advance(120s);
    EXPECT_TRUE(item.model.Tick());
    EXPECT_EQ(item.model.RemainingLabel(), u"Expires in 0:05"_qs);
    EXPECT_TRUE(item.model.Tick());
    EXPECT_EQ(remaining.count(), 1) << "an unchanged line notifies nothing";

    r.Status = u"code_entered"_qs;
    // The first deadline has 5 seconds left at this point. The new record says 30, and the line
    // has to show 0:30: the rest is counted from the arrival of the latest record, not from the
    // creation time or the first deadline.
    r.ExpiresIn = 30;
    item.model.Update(r.Build());
    EXPECT_EQ(item.model.InfoLabel(), u"Expires in 0:30 · the customer is downloading the support program"_qs)
        << "every record re-bases the deadline";
    // Lands exactly on the deadline. Tick() returns false there already, so the end itself counts
    // as expired and not only the time after it.
    item.time.Advance(30s);
    EXPECT_FALSE(item.model.Tick());
    EXPECT_EQ(item.model.RemainingLabel(), u"Expires in 0:00"_qs);

    // A record may arrive already expired. A negative rest is clamped, so -40 shows 0:00 and never
    // a minus sign.
    for (int expiresIn : {0, -40}) {
        r.ExpiresIn = expiresIn;
        Item expired(r);
        EXPECT_FALSE(expired.model.Tick()) << expiresIn;
        EXPECT_EQ(expired.model.RemainingLabel(), u"Expires in 0:00"_qs);
    }
    // The argument is in milliseconds. An hour stays in minutes as 60:00, and 5'999 ms gives 0:05
    // because part of a second is cut off, not rounded up to 0:06.
    EXPECT_EQ(SupportRequestItemViewModel::FormatRemaining(3'600'000), u"60:00"_qs);
    EXPECT_EQ(SupportRequestItemViewModel::FormatRemaining(5'999), u"0:05"_qs);

    // Once the computer has joined, Tick() stays true and the information line describes the
    // machine instead of the remaining time, although the record still carries ExpiresIn.
    Item joined(Joined());
    EXPECT_TRUE(joined.model.Tick()) << "only a pending code expires";
    EXPECT_EQ(joined.model.InfoLabel(), u"marie · Windows 11 · 203.0.113.7 · code 12 34 56 78"_qs);
}

TEST(SupportRequestItem, PillAndSentenceFollowTheRecord)
{
    using Kind = SupportRequestItemViewModel::PillKind;
    struct Case {
        const char* name;
        Record record;
        QString pill;
        Kind kind;
        QString sentence;
    };
    Record codeEntered;
    codeEntered.Status = u"code_entered"_qs;
    Record codeEnteredAt = codeEntered;
    codeEnteredAt.ClientAddress = u"198.51.100.4"_qs;
    // Statuses are compared with their case. "Agent_Connected" is no known status and falls to the
    // neutral "In progress", even though it differs from the real one only in capitals.
    Record odd;
    odd.Status = u"Agent_Connected"_qs;
    // The agent is offline here as well, but the restart wins over the offline pill: an absence
    // that is expected is shown as information, not as a warning.
    Record restarting = Joined();
    restarting.Agent = OnlineAgent(false);
    restarting.Restarting = true;
    // Pill and sentence come from different facts. The pill reports the lost computer, while the
    // sentence keeps following the granted control.
    Record offline = Joined(u"granted"_qs);
    offline.Agent = OnlineAgent(false);
    // A joined request can come without agent data. Control still decides pill and sentence, so
    // "requested" shows its consent texts here too.
    Record noAgent = Joined(u"requested"_qs);
    noAgent.Agent.reset();
    const Case cases[] = {
        {"waiting", Record{}, u"Waiting"_qs, Kind::Neutral,
         u"Waiting: read this code out to the customer."_qs},
        {"code entered", codeEntered, u"Code entered"_qs, Kind::Info,
         u"The customer entered the code: they are downloading the support program."_qs},
        {"code entered at", codeEnteredAt, u"Code entered"_qs, Kind::Info,
         u"The customer entered the code (address 198.51.100.4): they are downloading the support program."_qs},
        {"other status", odd, u"In progress"_qs, Kind::Neutral, u"In progress."_qs},
        {"restarting", restarting, u"Restarting"_qs, Kind::Info,
         u"The customer's computer is restarting: the support session will resume by itself as soon as their "
         u"support program is back."_qs},
        {"offline", offline, u"Offline"_qs, Kind::Warning,
         u"The customer accepted: their screen appears in a window, where you have control (keyboard and mouse)."_qs},
        {"connected", Joined(), u"Connected"_qs, Kind::Success,
         u"The customer is connected. Ask for their consent to take control."_qs},
        {"requested", Joined(u"requested"_qs), u"Consent requested"_qs, Kind::Info,
         u"Consent requested from the customer: waiting for their answer…"_qs},
        {"granted", Joined(u"granted"_qs), u"Remote control"_qs, Kind::Success,
         u"The customer accepted: their screen appears in a window, where you have control (keyboard and mouse)."_qs},
        {"refused", Joined(u"refused"_qs), u"Refused"_qs, Kind::Warning,
         u"The customer refused remote control. You can ask again."_qs},
        {"no answer", Joined(u"no_answer"_qs), u"No answer"_qs, Kind::Warning,
         u"The customer did not answer. You can ask again."_qs},
        {"stopped", Joined(u"stopped"_qs), u"Sharing stopped"_qs, Kind::Warning,
         u"The customer stopped sharing their screen. You can ask for their consent again."_qs},
        {"other control", Joined(u"Granted"_qs), u"Connected"_qs, Kind::Success,
         u"The customer is connected. Ask for their consent to take control."_qs},
        {"no agent", noAgent, u"Consent requested"_qs, Kind::Info,
         u"Consent requested from the customer: waiting for their answer…"_qs},
    };
    // Neutral has no flag of its own to test: it shows as all three of success, info and warning
    // being false. Each record gets a new Item so no state carries over from the case before.
    for (const auto& c : cases) {
        Item item(c.record);
        EXPECT_EQ(item.model.PillShown().Label(), c.pill) << c.name;
        EXPECT_EQ(item.model.PillShown().IsSuccess(), c.kind == Kind::Success) << c.name;
        EXPECT_EQ(item.model.PillShown().IsInfo(), c.kind == Kind::Info) << c.name;
        EXPECT_EQ(item.model.PillShown().IsWarning(), c.kind == Kind::Warning) << c.name;
        EXPECT_EQ(item.model.StatusLabel(), c.sentence) << c.name;
    }

    Item item(restarting);
    EXPECT_EQ(item.model.AgentPresenceLabel(),
              u"Restarting: the computer comes back by itself (at most 20 minutes)."_qs);
    EXPECT_EQ(item.model.InfoLabel(), u"Restarting: the computer comes back by itself"_qs);
    // Without an agent there is no machine to name, so the title falls back to the paired code and
    // the button says "Cancel" instead of "End", even though the status is agent_connected.
    Item joinedWithoutAgent(noAgent);
    EXPECT_FALSE(joinedWithoutAgent.model.HasAgent());
    EXPECT_FALSE(joinedWithoutAgent.model.HasMachine());
    EXPECT_EQ(joinedWithoutAgent.model.TitleLabel(), u"12 34 56 78"_qs);
    EXPECT_EQ(joinedWithoutAgent.model.CloseLabel(), u"Cancel"_qs);
}

TEST(SupportRequestItem, ControlElevationAndGuestDecideWhatIsOffered)
{
    Item connected(Joined());
    EXPECT_TRUE(connected.model.CanRequestControl());
    EXPECT_FALSE(connected.model.IsScreenAllowed());
    // Joined() makes a new Record, so this update carries another random Id than the one the item
    // was built with. The expectations rest only on the control value, which moves the item from
    // able to ask to waiting for an answer.
    connected.model.Update(Joined(u"requested"_qs).Build());
    EXPECT_TRUE(connected.model.IsAwaitingControl());
    EXPECT_FALSE(connected.model.CanRequestControl());

    Record installed = Joined(u"granted"_qs);
    installed.Elevation = u"installed"_qs;
    installed.ElevationMode = u"one_time"_qs;
    Item admin(installed);
    EXPECT_TRUE(admin.model.IsScreenAllowed());
    // The consent has to reach the chat as well as the item, since the chat holds its own copy of
    // the flag.
    EXPECT_TRUE(admin.Chat().Consent);
    EXPECT_EQ(admin.model.ElevationState().ChipLabel(), u"Administrator"_qs);
    // Installed with a one-time mode is the state that offers the upgrade. The two plain requests
    // are off, because an administrator component is already there and only its permanence is left
    // to ask for.
    EXPECT_TRUE(admin.model.CanUpgradeToPermanent());
    EXPECT_FALSE(admin.model.ElevationState().CanRequestAdmin());
    EXPECT_FALSE(admin.model.ElevationState().CanRequestPermanent());

    // Each copy changes one thing from the record that offers the upgrade, the platform or the
    // host, so a failure points to that condition alone.
    Record linux = installed;
    linux.Agent = OnlineAgent(true, u"linux"_qs);
    Record guest = installed;
    // InvitedBy makes this user the guest in somebody else's session. GuestName is the other side:
    // it is set when this user hosts and has a guest.
    guest.InvitedBy = u"Claire"_qs;
    for (const Record& r : {linux, guest}) {
        Item item(r);
        EXPECT_FALSE(item.model.CanUpgradeToPermanent());
        EXPECT_FALSE(item.model.ElevationState().CanRequestAdmin());
        EXPECT_FALSE(item.model.ElevationState().CanRequestPermanent());
    }
    // A guest sees neither the notes nor the colleague list, cannot pass the request on, and
    // leaves the session instead of ending it.
    Item asGuest(guest);
    EXPECT_TRUE(asGuest.model.IsGuest());
    EXPECT_FALSE(asGuest.model.Notes()->IsShown());
    EXPECT_FALSE(asGuest.model.Guests()->ShowsColleagues());
    EXPECT_FALSE(asGuest.model.CanTransfer());
    EXPECT_EQ(asGuest.model.CloseLabel(), u"Leave the support session"_qs);
    EXPECT_EQ(asGuest.Chat().InvitedBy, u"Claire"_qs);

    // A host sent without a name is still a host: an empty name is not the absence of one.
    Record unnamed = installed;
    Item hostless(unnamed);
    EXPECT_TRUE(hostless.model.CanTransfer());
    // Watches the parts object that owns the flag. Going from null to an empty name has to fire
    // the signal once; a comparison by text content alone would see no change, since a null and an
    // empty QString compare equal.
    QSignalSpy becameGuest(hostless.model.Guests(),
                           &Tarnivex::Workspace::SupportRequestGuests::isGuestChanged);
    unnamed.InvitedBy = u""_qs;
    hostless.model.Update(unnamed.Build());
    EXPECT_EQ(becameGuest.count(), 1);
    EXPECT_TRUE(hostless.model.IsGuest());
    EXPECT_FALSE(hostless.model.CanTransfer());
    EXPECT_FALSE(hostless.model.Notes()->IsShown());
    EXPECT_FALSE(hostless.model.ElevationState().CanRequestAdmin());
    EXPECT_FALSE(hostless.model.CanUpgradeToPermanent());
    EXPECT_EQ(hostless.model.CloseLabel(), u"Leave the support session"_qs);
    // The difference between null and empty must survive the hand-over to the chat too, or the
    // chat would take this guest for the host.
    EXPECT_FALSE(hostless.Chat().InvitedBy.isNull());

    // A removed service still has its sentence, but no chip, so the label and the chip have to be
    // checked apart.
    Record removed = Joined();
    removed.Elevation = u"removed"_qs;
    Item uninstalled(removed);
    EXPECT_EQ(uninstalled.model.ElevationState().Label(), u"Agent service uninstalled."_qs);
    EXPECT_FALSE(uninstalled.model.ElevationState().HasChip());

    Record unattended = Joined();
    // This user name is replaced by a translated text in the user and agent labels, while
    // ConnectedInfo keeps it as it came from the server.
    unattended.Agent = OnlineAgent(true, u"windows"_qs, u"Accès permanent"_qs);
    Item service(unattended);
    EXPECT_EQ(service.model.UserLabel(), u"Permanent access"_qs);
    EXPECT_EQ(service.model.AgentLabel(), u"POSTE-42 · Permanent access · Windows 11"_qs);
    EXPECT_TRUE(service.model.ConnectedInfo().startsWith(u"Accès permanent · "_qs)) << "the raw user name";
}

// A guest, a leaving guest and a pending offer are there when the record or the action holds the name,
// an empty one included: only its absence (null) lets the request be passed on again.
TEST(SupportRequestItem, GuestLeavingGuestAndPendingOfferArePresentEvenWithoutAName)
{
    // Tells which of the three places receives the case's value. The other two stay null, so every
    // expectation below also checks that one kind of presence is not taken for another.
    enum class Field { Guest, LeavingGuest, PendingTo };
    struct Case {
        const char* name;
        Field field;
        QString value;
        bool present;
    };
    const Case cases[] = {
        {"no guest", Field::Guest, QString(), false},
        {"guest without a name", Field::Guest, u""_qs, true},
        {"guest", Field::Guest, u"Rémi"_qs, true},
        {"no leaving guest", Field::LeavingGuest, QString(), false},
        {"leaving guest without a name", Field::LeavingGuest, u""_qs, true},
        {"leaving guest", Field::LeavingGuest, u"Rémi"_qs, true},
        {"nothing pending", Field::PendingTo, QString(), false},
        {"pending to a colleague without a name", Field::PendingTo, u""_qs, true},
        {"pending", Field::PendingTo, u"Rémi"_qs, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record r = Joined(u"granted"_qs);
        if (c.field == Field::Guest)
            r.GuestName = c.value;
        if (c.field == Field::LeavingGuest)
            r.LeavingGuestName = c.value;
        // Guest names have to be in the record before the item is built. The pending offer is no
        // part of the record, so it is set on the finished item.
        Item item(r);
        if (c.field == Field::PendingTo)
            SupportRequestItemWriter(item.model).SetTransferPendingTo(c.value);
        const auto* guests = item.model.Guests();
        EXPECT_EQ(guests->HasHostGuest(), c.field == Field::Guest && c.present);
        EXPECT_EQ(guests->IsGuestLeaving(), c.field == Field::LeavingGuest && c.present);
        EXPECT_EQ(guests->IsTransferPending(), c.field == Field::PendingTo && c.present);
        // One presence of any kind is enough to block another transfer. The "no colleague" hint
        // follows the same rule: the list is empty in every case, yet the hint shows only while
        // passing the request on is possible.
        EXPECT_EQ(item.model.CanTransfer(), !c.present);
        EXPECT_EQ(guests->HasNoColleague(), !c.present) << "no colleague loaded";
    }
}

TEST(SupportRequestItem, AnEditedNotesDraftSurvivesTheServersRecords)
{
    Record r = Joined();
    r.Notes = u"first"_qs;
    Item item(r);
    EXPECT_EQ(item.model.NotesDraft(), u"first"_qs);
    r.Notes = u"second"_qs;
    item.model.Update(r.Build());
    EXPECT_EQ(item.model.NotesDraft(), u"second"_qs) << "an untouched draft follows the server";

    // Typing makes the draft differ from the saved notes, and from then on a record must not
    // replace it. Otherwise "third" would wipe out text still being written.
    item.model.editNotesDraft(u"  typed  "_qs);
    r.Notes = u"third"_qs;
    item.model.Update(r.Build());
    EXPECT_EQ(item.model.NotesDraft(), u"  typed  "_qs);

    // Saving takes the trimmed draft as the saved text, "typed" here, but leaves the draft itself
    // with its blanks.
    item.model.NotesWereSaved();
    EXPECT_EQ(item.model.SavedNotes(), u"typed"_qs);
    EXPECT_EQ(item.model.NotesStatus(), u"Notes saved."_qs);
    // Plays the server's echo of the saved notes. It equals the draft once trimmed, so the draft
    // must not be rewritten: doing so would remove blanks under the cursor of someone still
    // typing.
    r.Notes = u"typed"_qs;
    item.model.Update(r.Build());
    EXPECT_EQ(item.model.NotesDraft(), u"  typed  "_qs) << "the draft stays as typed, blanks included";
}

TEST(SupportRequestItem, CloseButtonArmsForFiveSecondsAndEveryRecordWithoutAgentDisarms)
{
    Item item(Joined());
    QSignalSpy label(&item.model, &SupportRequestItemViewModel::closeLabelChanged);
    EXPECT_EQ(item.model.CloseLabel(), u"End"_qs);
    // Click() returns false when it only arms the button; the caller may close the request only on
    // a confirmed click.
    EXPECT_FALSE(item.model.CloseConfirmation()->Click());
    EXPECT_EQ(item.model.CloseLabel(), u"Confirm: end the support session"_qs);
    // The confirmation ends at exactly five seconds, with no Tick() in between. The label then has
    // changed twice, once when armed and once when it fell back.
    item.time.Advance(5s);
    EXPECT_EQ(item.model.CloseLabel(), u"End"_qs);
    EXPECT_EQ(label.count(), 2);

    // The earlier confirmation has run out, so this click counts as a first one again and arms
    // anew.
    EXPECT_FALSE(item.model.CloseConfirmation()->Click());
    // A default Record has no agent. The button now means "Cancel", so a confirmation given for
    // ending a session must not carry over to it.
    item.model.Update(Record{}.Build());
    EXPECT_FALSE(item.model.CloseConfirmation()->IsArmed());
    EXPECT_EQ(item.model.CloseLabel(), u"Cancel"_qs);
}

TEST(SupportRequestItem, DeviceSessionShowsConnectingThenNoAnswerUntilItsComputerIsOnline)
{
    Record r;
    r.Code = QString(u""_qs);
    r.Status = u"agent_connected"_qs;
    r.DeviceId = QUuid::createUuid();
    // The computer is known but offline, which is what makes the connecting display meaningful: it
    // lasts until the computer appears or the wait runs out.
    r.Agent = OnlineAgent(false);
    Item item(r);
    item.model.StartConnecting();
    EXPECT_TRUE(item.model.IsConnecting());
    EXPECT_EQ(item.model.PillShown().Label(), u"Connecting…"_qs);
    EXPECT_TRUE(item.model.PillShown().IsInfo());
    // The pill changes as soon as StartConnecting() returns; the information line is checked only
    // after a tick, which is when it is rebuilt.
    item.model.Tick();
    EXPECT_EQ(item.model.InfoLabel(), u"Connecting…"_qs) << "the information line follows at the tick";
    // The wait lasts 30 seconds with the limit included: at 29 it still says connecting, and one
    // more second turns it into "No answer".
    item.time.Advance(29s);
    item.model.Tick();
    EXPECT_EQ(item.model.PillShown().Label(), u"Connecting…"_qs);
    item.time.Advance(1s);
    item.model.Tick();
    EXPECT_EQ(item.model.PillShown().Label(), u"No answer"_qs);
    EXPECT_TRUE(item.model.PillShown().IsWarning());
    EXPECT_EQ(item.model.AgentPresenceLabel(), u"The computer is not responding yet."_qs);
    EXPECT_TRUE(item.model.StatusLabel().contains(u"after 2 minutes"_qs));
    // A record that still shows the computer offline must not start the wait again, or regular
    // server updates would keep the display from ever reaching "No answer".
    item.model.Update(r.Build());
    EXPECT_EQ(item.model.PillShown().Label(), u"No answer"_qs) << "an update with the computer still away";

    // An online agent ends the connecting state even after the wait ran out, so a late computer is
    // shown as connected.
    r.Agent = OnlineAgent(true);
    item.model.Update(r.Build());
    EXPECT_FALSE(item.model.IsConnecting());
    EXPECT_EQ(item.model.PillShown().Label(), u"Connected"_qs);

    // A request joined by code has no DeviceId, so StartConnecting() leaves it as it is.
    Item code(Joined());
    code.model.StartConnecting();
    EXPECT_FALSE(code.model.IsConnecting()) << "only a device session connects";
}

TEST(SupportRequestItem, AddressWarningAndLocationSayWhereTheComputerIs)
{
    struct Case {
        const char* name;
        QString agentAddress;
        QString clientAddress;
        bool codeEntered;
        QString warning;
    };
    const QString mismatch =
        u"The program comes from a different address (203.0.113.7) than where the code was "
        u"entered (198.51.100.4): check with the customer that this computer is really theirs."_qs;
    const QString notEntered =
        u"Code not entered on the support page: check with the customer that this computer is really theirs."_qs;
    // The mismatch warning needs both addresses; with one missing there is nothing to compare and
    // no warning. A code never entered comes before the comparison: the last case has two
    // different addresses and still gets the "not entered" text.
    const Case cases[] = {
        {"different", u"203.0.113.7"_qs, u"198.51.100.4"_qs, true, mismatch},
        {"equal", u"203.0.113.7"_qs, u"203.0.113.7"_qs, true, QString()},
        {"no client address", u"203.0.113.7"_qs, QString(), true, QString()},
        {"no agent address", QString(), u"198.51.100.4"_qs, true, QString()},
        {"never entered", u"203.0.113.7"_qs, u"198.51.100.4"_qs, false, notEntered},
    };
    for (const auto& c : cases) {
        Record r = Joined();
        r.Agent = OnlineAgent(true, u"windows"_qs, u"marie"_qs, c.agentAddress);
        r.ClientAddress = c.clientAddress;
        r.CodeEntered = c.codeEntered;
        Item item(r);
        EXPECT_EQ(item.model.Agent().AddressWarning(), c.warning) << c.name;
        EXPECT_EQ(item.model.Agent().HasAddressWarning(), !c.warning.isEmpty()) << c.name;
    }
    // With neither the agent's nor the client's address known, the label shows a dash instead of
    // staying blank.
    Record none = Joined();
    none.Agent = OnlineAgent(true, u"windows"_qs, u"marie"_qs, QString());
    none.ClientAddress = QString();
    EXPECT_EQ(Item(none).model.AddressLabel(), u"—"_qs);

    struct Where {
        QString country;
        bool anonymized;
        QString code;
        QString label;
    };
    // The code is trimmed and put in capitals, so " ch " becomes "CH" and then Switzerland. An
    // anonymized address hides even a known country, and "XX" gives neither code nor label.
    const Where places[] = {
        {u" ch "_qs, false, u"CH"_qs, u"Customer connected from: Switzerland"_qs},
        {u"CH"_qs, true, QString(), u"Customer behind a VPN, proxy or hosting provider (location hidden)"_qs},
        {u"XX"_qs, false, QString(), QString()},
    };
    for (const auto& w : places) {
        Record r = Joined();
        r.Agent = OnlineAgent(true, u"windows"_qs, u"marie"_qs, u"203.0.113.7"_qs, w.country, w.anonymized);
        Item item(r);
        EXPECT_EQ(item.model.Agent().CountryCode(), w.code) << w.country.toStdString();
        EXPECT_EQ(item.model.Agent().LocationLabel(), w.label) << w.country.toStdString();
        EXPECT_EQ(item.model.Agent().HasLocation(), !w.label.isEmpty());
        EXPECT_EQ(item.model.Agent().IsLocationHidden(), w.anonymized);
    }
}

namespace {

// The object and the parts it shows through constant properties (its agent, pill, notes…).
std::vector<QObject*> WithParts(QObject& object)
{
    std::vector<QObject*> all{&object};
    const QMetaObject* meta = object.metaObject();
    // Starts at the class's own offset, so properties inherited from a base class are left out.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        // For a property that holds no QObject the conversion gives null, which the next check
        // skips. The parent check keeps out objects the property merely refers to, and the walk
        // goes one level deep only.
        QObject* part = meta->property(i).read(&object).value<QObject*>();
        if (part && part->parent() == &object)
            all.push_back(part);
    }
    return all;
}

} // namespace

TEST(SupportRequestItem, AnUnchangedRecordAndItsTicksAnnounceNothing)
{
    Record r = Joined(u"granted"_qs);
    r.Elevation = u"installed"_qs;
    r.GuestName = u"Hugo"_qs;
    Item item(r);
    // Spies are held by pointer because QSignalSpy can be neither copied nor moved, which a
    // growing vector would need.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (QObject* object : WithParts(item.model)) {
        const QMetaObject* meta = object->metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
            if (meta->method(i).methodType() == QMetaMethod::Signal)
                spies.push_back(std::make_unique<QSignalSpy>(object, meta->method(i)));
    }
    // Guards the test against passing for nothing: if the walk found few or no signals, the loop
    // below would check almost nothing and still succeed.
    ASSERT_GT(spies.size(), 50u);
    // Same Record, so same Id and same values. A model that sets fields without comparing them
    // first would announce here.
    item.model.Update(r.Build());
    item.time.Advance(1s);
    item.model.Tick();
    for (const auto& spy : spies)
        EXPECT_EQ(spy->count(), 0) << spy->signal().toStdString();

    // Counterpart to the silence above: one real change must be heard. The count is of distinct
    // signals, not of emissions, and its upper limit catches an update that announces everything.
    r.Control = u"stopped"_qs;
    item.model.Update(r.Build());
    int announced = 0;
    for (const auto& spy : spies)
        announced += spy->count() > 0 ? 1 : 0;
    EXPECT_GT(announced, 0);
    EXPECT_LT(announced, 15) << "only what the control changes";
}

namespace {

// The class name is part of the key because the item and its parts may have properties of the same
// name.
QString NameOf(const QObject& object, const QMetaProperty& property)
{
    return QString::fromLatin1(object.metaObject()->className()) + u'.' +
           QString::fromLatin1(property.name());
}

// Runs the change and gives the properties of the object and its parts whose value it changed without
// their signal; adds the names of all it changed to `changed`.
QStringList ChangedSilently(QObject& item, const std::function<void()>& change,
                            QSet<QString>* changed = nullptr)
{
    // Holds the value and the spy taken before the change. The spy is null for a property without
    // a notify signal, so any change to it counts as silent.
    struct Watched {
        QObject* object;
        QMetaProperty property;
        QVariant before;
        std::unique_ptr<QSignalSpy> spy;
    };
    std::vector<Watched> watched;
    for (QObject* object : WithParts(item)) {
        const QMetaObject* meta = object->metaObject();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            watched.push_back({object, property, property.read(object),
                               property.hasNotifySignal()
                                   ? std::make_unique<QSignalSpy>(object, property.notifySignal())
                                   : nullptr});
        }
    }
    // Everything must be watched before this call, since both the old values and the signals would
    // otherwise be missed.
    change();
    QStringList silent;
    for (const Watched& w : watched) {
        // Only the values before and after are compared. A property that changes and returns
        // within one step counts as unchanged, and a signal without a change is not reported here.
        if (w.property.read(w.object) == w.before)
            continue;
        if (changed)
            changed->insert(NameOf(*w.object, w.property));
        // Signals shared by several properties are fine: each property has its own spy on its
        // notify signal.
        if (!w.spy || w.spy->isEmpty())
            silent.append(NameOf(*w.object, w.property));
    }
    return silent;
}

} // namespace

TEST(SupportRequestItem, EveryPropertyAChangeReachesTellsTheView)
{
    // One record and one item serve the whole walk, so the steps build on each other and their
    // order counts. Each step has to differ from the state the one before it left, or it would
    // test nothing.
    Record record;
    Item item(record);
    SupportRequestItemViewModel& model = item.model;
    QSet<QString> changed;
    const auto expectNotified = [&](const char* step, const std::function<void()>& change) {
        const QStringList silent = ChangedSilently(model, change, &changed);
        EXPECT_TRUE(silent.isEmpty()) << step << ": " << silent.join(u", "_qs).toStdString();
    };
    // Edits the shared record first, then watches only Update(), so what is measured is the
    // model's reaction to a complete new record.
    const auto update = [&](const char* step, const std::function<void(Record&)>& edit) {
        edit(record);
        expectNotified(step, [&] { model.Update(record.Build()); });
    };

    update("code entered", [](Record& r) {
        r.Status = u"code_entered"_qs;
        r.CodeEntered = true;
        r.ClientAddress = u"198.51.100.4"_qs;
    });
    update("agent joined", [](Record& r) {
        r.Status = u"agent_connected"_qs;
        r.Agent = OnlineAgent();
    });
    update("control requested", [](Record& r) { r.Control = u"requested"_qs; });
    update("control granted", [](Record& r) { r.Control = u"granted"_qs; });
    update("elevation", [](Record& r) {
        r.Elevation = u"installed"_qs;
        r.ElevationMode = u"permanent"_qs;
    });
    update("notes", [](Record& r) { r.Notes = u"printer"_qs; });
    // Changes the mode alone while the elevation stays installed, so whatever depends only on the
    // mode has to be announced by itself.
    update("one-time elevation", [](Record& r) { r.ElevationMode = u"one_time"_qs; });
    update("elevation refused", [](Record& r) {
        r.Elevation = u"refused"_qs;
        r.ElevationMode = u"one_time"_qs;
    });
    update("guest", [](Record& r) { r.GuestName = u"Rémi"_qs; });
    update("guest leaving", [](Record& r) {
        // clear() makes the QString null, not just empty, so the guest is really gone and not
        // merely without a name.
        r.GuestName.clear();
        r.LeavingGuestName = u"Rémi"_qs;
    });
    update("guest gone", [](Record& r) { r.LeavingGuestName.clear(); });
    update("another computer", [](Record& r) {
        r.Agent = OnlineAgent(true, u"linux"_qs, u"paul"_qs, u"192.0.2.9"_qs, u"FR"_qs);
    });
    // Only the anonymized flag differs from the step before; the country stays, so the location
    // texts have to change through the flag.
    update("hidden location", [](Record& r) {
        r.Agent = OnlineAgent(true, u"linux"_qs, u"paul"_qs, u"192.0.2.9"_qs, u"FR"_qs, true);
    });
    update("restarting", [](Record& r) {
        r.Agent = OnlineAgent(false);
        r.Restarting = true;
    });
    update("offline", [](Record& r) { r.Restarting = false; });
    update("invited", [](Record& r) {
        r.Agent = OnlineAgent();
        r.GuestName.clear();
        r.InvitedBy = u"Claire"_qs;
    });
    update("guest leaves the guest's side", [](Record& r) { r.InvitedBy.clear(); });
    // From null to empty: the two texts compare equal, yet the guest state flips, and each
    // property that depends on it must be announced.
    update("invited by a host without a name", [](Record& r) { r.InvitedBy = u""_qs; });
    update("host gone again", [](Record& r) { r.InvitedBy.clear(); });
    update("ended", [](Record& r) { r.Status = u"ended"_qs; });

    expectNotified("notes typed", [&] { model.editNotesDraft(u"new printer"_qs); });
    expectNotified("notes saving", [&] { SupportRequestItemWriter(model).SetIsSavingNotes(true); });
    // The saving flag is dropped and the result recorded in one step, so together they count as a
    // single change.
    expectNotified("notes saved", [&] {
        SupportRequestItemWriter(model).SetIsSavingNotes(false);
        model.NotesWereSaved();
    });
    // The busy flag is not reset, so the steps after this one run on a busy item.
    expectNotified("busy", [&] { SupportRequestItemWriter(model).SetIsBusy(true); });
    expectNotified("loading colleagues",
                   [&] { SupportRequestItemWriter(model).SetIsLoadingColleagues(true); });
    expectNotified("colleagues", [&] {
        SupportRequestItemWriter(model).SetIsLoadingColleagues(false);
        SupportRequestItemWriter(model).SetColleagues({Tarnivex::Contracts::TeamMemberDto(
            QUuid::createUuid(), u"Rémi"_qs, u"r@k.test"_qs, u"Technician"_qs, u"Technician"_qs, false, true,
            std::nullopt, false)});
    });
    expectNotified("hand-over pending",
                   [&] { SupportRequestItemWriter(model).SetTransferPendingTo(u"Rémi"_qs); });
    expectNotified("invitation pending",
                   [&] { SupportRequestItemWriter(model).SetIsInvitationPending(true); });
    // A null text takes the pending offer away. An empty one would leave it pending to a colleague
    // without a name.
    expectNotified("hand-over answered", [&] {
        SupportRequestItemWriter(model).SetTransferPendingTo(QString());
        SupportRequestItemWriter(model).SetIsInvitationPending(false);
        SupportRequestItemWriter(model).SetTransferStatus(u"declined"_qs);
    });
    // The first click only arms the button, which is enough to change its label; the result is not
    // needed.
    expectNotified("close armed", [&] { model.CloseConfirmation()->Click(); });
    // The walk reaches every property that can change: one it leaves alone would go unchecked.
    for (QObject* object : WithParts(model)) {
        const QMetaObject* meta = object->metaObject();
        // Constant properties are skipped as they cannot change. A new property that varies fails
        // here until a step above reaches it; the steps below come too late to count.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
            if (!meta->property(i).isConstant())
                EXPECT_TRUE(changed.contains(NameOf(*object, meta->property(i))))
                    << NameOf(*object, meta->property(i)).toStdString() << " never changed";
    }

    // A device session waiting for its computer, then the clock.
    Record session;
    session.Code.clear();
    session.DeviceId = QUuid::createUuid();
    session.Status = u"agent_connected"_qs;
    session.Agent = OnlineAgent(false);
    Item device(session);
    const QStringList connecting = ChangedSilently(device.model, [&] { device.model.StartConnecting(); });
    EXPECT_TRUE(connecting.isEmpty()) << connecting.join(u", "_qs).toStdString();
    // 31 seconds pass the 30-second wait, so this tick turns connecting into no answer, and what
    // changes with it must be announced.
    const QStringList waited = ChangedSilently(device.model, [&] {
        device.time.Advance(31s);
        device.model.Tick();
    });
    EXPECT_TRUE(waited.isEmpty()) << waited.join(u", "_qs).toStdString();
    Item waiting{Record{}};
    // With 600 seconds at the start, five seconds take the countdown from 10:00 to 9:55, a change
    // brought by the clock alone without a new record.
    const QStringList counted = ChangedSilently(waiting.model, [&] {
        waiting.time.Advance(5s);
        waiting.model.Tick();
    });
    EXPECT_TRUE(counted.isEmpty()) << counted.join(u", "_qs).toStdString();
}
