/*
 * Turns support request records and the technician's actions into the labels and flags a view
 * binds to. Update copies a record into plain fields, and the setters and StartConnecting change
 * other inputs; each of these then runs Derive, which computes the displayed state and signals
 * only real differences. Tick runs Derive again so that the countdown and the slow-connection
 * display advance between records. The sub-parts for agent, elevation, guests, notes and pill are
 * written by Derive, so a new displayed value needs an input field and a line there. SetIsBusy
 * alone bypasses Derive.
 */
#include "SupportRequestItemViewModel.h"

#include "SupportRequestStatuses.h"
#include "workspace/chat/ChatSessionViewModel.h"
#include "workspace/chat/SupportChat.h"
#include "workspace/devices/ObjectListModel.h"
#include "workspace/support/ElevationOffers.h"

#include "contracts/Routes.h"
#include "localization/Countries.h"
#include "localization/CurrentLanguage.h"
#include "localization/SessionsTexts.h"

#include <QStringList>

#include <algorithm>

namespace Tarnivex::Workspace {

using Localization::SessionsTexts;

namespace {

// Requested is compared with both the control state and the elevation state, so changing its text
// affects the two.
const QString Granted = QStringLiteral("granted");
const QString Requested = QStringLiteral("requested");

bool IsBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

// Stores the value and notifies, only when it really changes.
template <class Owner, class T> void Assign(Owner* owner, T& field, const T& value, void (Owner::*changed)())
{
    // Qt's == treats a null and an empty QString as equal, so a change between these two is
    // neither stored nor signalled. Code that needs the difference must test the source value, not
    // the assigned field.
    if (field == value)
        return;
    field = value;
    Q_EMIT(owner->*changed)();
}

// An unknown elevation gives a null sentence. Once installed, a device session outranks the mode:
// with mode "permanent" and deviceSession true, the device session's sentence is returned.
QString ElevationSentence(const QString& elevation, const QString& mode, bool deviceSession)
{
    const bool permanent = mode == u"permanent";
    if (elevation == Requested)
        return permanent ? SessionsTexts::ElevationPermanentRequested() : SessionsTexts::ElevationRequested();
    if (elevation == u"elevating")
        return permanent ? SessionsTexts::ElevationPermanentInstalling()
                         : SessionsTexts::ElevationInstalling();
    if (elevation == u"installed")
        return deviceSession ? SessionsTexts::ElevationDeviceSession()
               : permanent   ? SessionsTexts::ElevationPermanentInstalled()
                             : SessionsTexts::ElevationInstalled();
    if (elevation == u"refused")
        return SessionsTexts::ElevationRefused();
    if (elevation == u"failed")
        return SessionsTexts::ElevationFailed();
    if (elevation == u"removed")
        return SessionsTexts::ElevationRemoved();
    return QString();
}

// The chip, or none (null) when the elevation shows none.
QString ElevationChip(const QString& elevation, const QString& mode, bool deviceSession)
{
    if (elevation == Requested)
        return SessionsTexts::ChipAdminRequested();
    if (elevation == u"elevating")
        return SessionsTexts::ChipAdminInstalling();
    // A device session shows the permanent chip whatever its mode. "removed" has no branch here,
    // so it has a sentence but no chip.
    if (elevation == u"installed")
        return deviceSession || mode == u"permanent" ? SessionsTexts::ChipPermanent()
                                                     : SessionsTexts::ChipAdmin();
    if (elevation == u"refused")
        return SessionsTexts::ChipAdminRefused();
    if (elevation == u"failed")
        return SessionsTexts::ChipAdminFailed();
    return QString();
}

} // namespace

SupportRequestItemViewModel::SupportRequestItemViewModel(const Contracts::SupportRequestDto& record,
                                                         std::unique_ptr<SupportChat> chat,
                                                         Core::TimeSource& time, QObject* parent)
    : QObject(parent), time_(time), chat_(std::move(chat))
{
    // Rejected before Update runs, because Update calls chat_ without testing it.
    if (!chat_)
        throw Core::ArgumentError("chat");
    // The parts must exist before the first Update, whose Derive writes into them. Each takes this
    // object as its parent, and Qt deletes children with their parent, so none is deleted by hand.
    closeConfirmation_ = new Core::Confirmation(time_, this);
    colleagues_ = new ObjectListModel(this);
    agent_ = new SupportRequestAgent(this);
    elevationPart_ = new SupportRequestElevation(this);
    guests_ = new SupportRequestGuests(colleagues_, this);
    notes_ = new SupportRequestNotes(this);
    pill_ = new SupportRequestPill(this);
    // Arming or disarming changes the close label, so Derive has to run for it without a new
    // record.
    connect(closeConfirmation_, &Core::Confirmation::isArmedChanged, this,
            &SupportRequestItemViewModel::Derive);
    id_ = record.Id();
    createdAt_ = record.CreatedAt();
    // A device session is a record with a device and no code. This is settled once, here, and must
    // precede Update, which reads both isDeviceSession_ and codeLabel_; later records do not
    // change the id, creation time or code label.
    isDeviceSession_ = record.DeviceId().has_value() && record.Code().isEmpty();
    codeLabel_ =
        isDeviceSession_ ? SessionsTexts::PermanentCode() : Contracts::SupportApi::FormatCode(record.Code());
    Update(record);
}

// Defaulted where SupportChat.h is included, since a unique_ptr needs the complete type to delete
// its object.
SupportRequestItemViewModel::~SupportRequestItemViewModel() = default;

QObject* SupportRequestItemViewModel::ChatViewModel() const
{
    return chat_->ViewModel();
}

ChatSessionViewModel* SupportRequestItemViewModel::ChatSession() const
{
    // Gives null when the chat's view model is of another type, so callers must test the result.
    return qobject_cast<ChatSessionViewModel*>(chat_->ViewModel());
}

std::int64_t SupportRequestItemViewModel::NowMs() const
{
    // Multiplying before dividing keeps the milliseconds: with 10,000 ticks per second, 25,007
    // ticks give 2,500 ms, whereas dividing first would give 2,000.
    return time_.GetTimestamp() * 1000 / time_.TimestampFrequency();
}

// Order matters in this method: later labels use fields set earlier, such as userLabel_ in the
// chat title, and Derive comes last, when the record's fields are all in place.
void SupportRequestItemViewModel::Update(const Contracts::SupportRequestDto& record)
{
    // Copied as sent: a host sent without a name is still a host (null and empty are two values here).
    invitedBy_ = record.InvitedBy();
    guestName_ = record.GuestName();
    leavingGuestName_ = record.LeavingGuestName();
    chat_->SetGuest(record.InvitedBy());
    // The remaining seconds become a deadline on the local clock, so the server's and this
    // computer's wall clocks need not agree. At 50,000 ms with 90 seconds left, the deadline is
    // 140,000 ms.
    expiresAtTick_ = NowMs() + std::int64_t(record.ExpiresInSeconds()) * 1000;
    const QString& status = record.Status();
    pending_ = status == SupportRequestStatuses::Waiting || status == SupportRequestStatuses::CodeEntered;
    codeEntered_ = status == SupportRequestStatuses::CodeEntered;
    const auto& agent = record.Agent();
    // Agent data alone is not enough: the status must also say connected. The texts below test the
    // agent data only, so a record can name a machine while the agent's actions stay off.
    hasAgent_ = agent.has_value() && status == SupportRequestStatuses::AgentConnected;
    agentOnline_ = hasAgent_ && agent->IsOnline();
    restarting_ = hasAgent_ && record.Restarting();
    control_ = record.Control();
    elevation_ = record.Elevation();
    elevationMode_ = record.ElevationMode();

    // A draft the technician changed and did not save is not overwritten by the server.
    const QString serverNotes = record.Notes().isNull() ? QString(u""_qs) : record.Notes();
    // The draft is compared with the previous saved text, so this must come before savedNotes_ is
    // replaced. With "a" saved and "a" in the draft, a server text "b" replaces both; with "ac" in
    // the draft, the draft stays and only savedNotes_ becomes "b".
    if (notesDraft_ == savedNotes_)
        notesDraft_ = serverNotes;
    savedNotes_ = serverNotes;

    // Without a connected agent there is no session to end, so an armed confirmation must not
    // carry over to a later one.
    if (!hasAgent_)
        closeConfirmation_->Disarm();
    chat_->SetCanChat(hasAgent_ && agentOnline_);
    chat_->SetConsent(control_ == Granted);

    // The agent's texts stay as they were when a later record has no agent.
    if (agent) {
        // An unattended agent shows the permanent label in place of a Windows user. The agent
        // label then reads, for example, "PC-7 · user · Windows 11".
        const QString user = agent->IsUnattended() ? SessionsTexts::ChipPermanent() : agent->WindowsUser();
        agentLabel_ = agent->MachineName() + u" · "_qs + user + u" · "_qs + agent->OperatingSystem();
        machineName_ = agent->MachineName();
        operatingSystemLabel_ = agent->OperatingSystem();
        linuxAgent_ = agent->Platform() == u"linux";
        userLabel_ = user;
        if (agent->IsOnline())
            recordPresence_ = agent->Address().isEmpty() ? SessionsTexts::Online()
                                                         : SessionsTexts::OnlineAt(agent->Address());
        else if (record.Restarting())
            recordPresence_ = SessionsTexts::RestartingPresence(20);
        else
            recordPresence_ = SessionsTexts::OfflinePresence();
    }
    // Uses this record's agent, not the kept machineName_, so a record without an agent falls back
    // to the waiting or downloading text.
    machineLabel_ =
        agent ? machineName_
              : (codeEntered_ ? SessionsTexts::MachineDownloading() : SessionsTexts::MachineWaiting());
    hasRecordMachine_ = agent.has_value();

    if (agent) {
        QStringList parts;
        // Blank parts are left out so that no separator stands alone: a user, a blank system and
        // an address give two parts joined by one dot. The user is the raw Windows name here, not
        // the permanent label.
        for (const QString& part : {agent->WindowsUser(), agent->OperatingSystem(), agent->Address()})
            if (!IsBlank(part))
                parts.append(part);
        if (!isDeviceSession_)
            parts.append(SessionsTexts::CodeName(codeLabel_));
        connectedInfo_ = parts.join(u" · "_qs);
    } else {
        connectedInfo_ = QString(u""_qs);
    }

    described_ = Describe(record);
    // The agent's own address wins, then the address the record holds for the client, then a dash,
    // so the label is never empty.
    addressLabel_ = agent && !agent->Address().isEmpty() ? agent->Address()
                    : !record.ClientAddress().isEmpty()  ? record.ClientAddress()
                                                         : u"—"_qs;
    const Localization::Country* country = nullptr;
    // No country is looked up for an anonymized agent, so neither its code nor its name reaches
    // the view. An unknown country leaves the pointer null and the location label empty.
    if (agent && !agent->Anonymized())
        country = Localization::Countries::Find(agent->Country());
    clientCountry_ = country ? country->Code : QString();
    locationHidden_ = agent && agent->Anonymized();
    if (locationHidden_)
        locationLabel_ = SessionsTexts::ClientLocationHidden();
    else if (country)
        locationLabel_ =
            SessionsTexts::ClientConnectedFrom(country->NameIn(Localization::CurrentLanguage::Current()));
    else
        locationLabel_ = QString(u""_qs);

    // The comparison concerns sessions opened with a code, so device sessions and records without
    // an agent get no warning. If the code was entered, two known and different addresses are
    // needed for the mismatch text; one missing address gives none. If no entry was recorded, that
    // is itself the warning.
    if (!agent || isDeviceSession_)
        addressWarning_ = QString(u""_qs);
    else if (record.CodeEnteredAt())
        addressWarning_ = !agent->Address().isEmpty() && !record.ClientAddress().isEmpty() &&
                                  agent->Address() != record.ClientAddress()
                              ? SessionsTexts::AddressMismatch(agent->Address(), record.ClientAddress())
                              : QString(u""_qs);
    else
        addressWarning_ = SessionsTexts::AddressNotEntered();

    chat_->SetTitle(agent ? SessionsTexts::ChatTitle(agent->MachineName(), userLabel_)
                          : SessionsTexts::ChatTitleCode(codeLabel_));
    recordPill_ = Pill(record);
    // Only an online agent ends the connecting display; a record with the agent still offline
    // leaves it running.
    if (connecting_ && agentOnline_)
        connecting_ = false;
    Derive();
}

// Reads the stored inputs and the clock and can be called at any time, any number of times. Each
// Assign signals before the next field is written, so a directly connected slot may still see old
// values in the fields that follow.
void SupportRequestItemViewModel::Derive()
{
    // The connecting display of a device session stands in for the record's presence, sentence and pill.
    PillState pill = recordPill_;
    QString status = described_;
    QString presence = recordPresence_;
    if (connecting_) {
        // The clock decides, not a record: once ConnectingSlowAfterMs has passed since
        // StartConnecting, the next Derive switches presence, sentence and pill together to their
        // slow forms.
        const bool slow = NowMs() - connectingSince_ >= ConnectingSlowAfterMs;
        presence = slow ? SessionsTexts::NotRespondingYet() : SessionsTexts::Connecting();
        status = slow ? SessionsTexts::ConnectingSlow(2) : SessionsTexts::ConnectingStatus();
        pill = slow ? PillState{SessionsTexts::PillNoAnswer(), PillKind::Warning}
                    : PillState{SessionsTexts::PillConnecting(), PillKind::Info};
    }
    presenceLabel_ = presence;
    Assign(this, statusLabel_, status, &SupportRequestItemViewModel::statusLabelChanged);
    Assign(pill_, pill_->label_, pill.Label, &SupportRequestPill::labelChanged);
    Assign(pill_, pill_->isSuccess_, pill.Kind == PillKind::Success, &SupportRequestPill::isSuccessChanged);
    Assign(pill_, pill_->isInfo_, pill.Kind == PillKind::Info, &SupportRequestPill::isInfoChanged);
    Assign(pill_, pill_->isWarning_, pill.Kind == PillKind::Warning, &SupportRequestPill::isWarningChanged);

    // The countdown follows the server's remaining seconds, re-based at every record.
    QString info;
    // The first matching case wins: a pending code shows its countdown, then a connecting session
    // its presence, then an offline restart its notice, else the connection details. The remaining
    // time is held at zero once the deadline has passed.
    if (pending_) {
        const std::int64_t remaining = std::max<std::int64_t>(0, expiresAtTick_ - NowMs());
        remainingLabel_ = SessionsTexts::ExpiresIn(FormatRemaining(remaining));
        info = codeEntered_ ? SessionsTexts::InfoCodeEntered(remainingLabel_)
                            : SessionsTexts::InfoWaiting(remainingLabel_);
    } else if (connecting_) {
        info = presence;
    } else if (restarting_ && !agentOnline_) {
        info = SessionsTexts::RestartingInfo();
    } else {
        info = connectedInfo_;
    }
    Assign(this, infoLabel_, info, &SupportRequestItemViewModel::infoLabelChanged);

    // The title and icon follow the presence of agent data in the last record, not hasAgent_. When
    // a record has none, the title returns to the code although machineName_ is still kept.
    Assign(this, hasMachine_, hasRecordMachine_, &SupportRequestItemViewModel::hasMachineChanged);
    Assign(this, titleLabel_, hasRecordMachine_ ? machineName_ : codeLabel_,
           &SupportRequestItemViewModel::titleLabelChanged);
    Assign(this, isCodeTitle_, !hasRecordMachine_, &SupportRequestItemViewModel::isCodeTitleChanged);
    Assign(this, tileIcon_, hasRecordMachine_ ? u"ecran"_qs : u"cle"_qs,
           &SupportRequestItemViewModel::tileIconChanged);

    // A host's name that is not null, even an empty one, makes this technician a guest in someone
    // else's session, which withholds the control, elevation, transfer and notes features below.
    const bool guest = !invitedBy_.isNull();
    const bool online = hasAgent_ && agentOnline_;
    // A refused, stopped or unanswered request can be made again; only a pending or granted one
    // blocks it.
    Assign(this, canRequestControl_, online && !guest && control_ != Requested && control_ != Granted,
           &SupportRequestItemViewModel::canRequestControlChanged);
    Assign(this, isAwaitingControl_, online && control_ == Requested,
           &SupportRequestItemViewModel::isAwaitingControlChanged);
    Assign(this, isScreenAllowed_, online && control_ == Granted,
           &SupportRequestItemViewModel::isScreenAllowedChanged);

    Assign(agent_, agent_->isPresent_, hasAgent_, &SupportRequestAgent::isPresentChanged);
    Assign(agent_, agent_->isOnline_, online, &SupportRequestAgent::isOnlineChanged);
    Assign(agent_, agent_->countryCode_, clientCountry_, &SupportRequestAgent::countryCodeChanged);
    Assign(agent_, agent_->isLocationHidden_, locationHidden_, &SupportRequestAgent::isLocationHiddenChanged);
    Assign(agent_, agent_->locationLabel_, locationLabel_, &SupportRequestAgent::locationLabelChanged);
    Assign(agent_, agent_->hasLocation_, !locationLabel_.isEmpty(), &SupportRequestAgent::hasLocationChanged);
    Assign(agent_, agent_->addressWarning_, addressWarning_, &SupportRequestAgent::addressWarningChanged);
    Assign(agent_, agent_->hasAddressWarning_, !addressWarning_.isEmpty(),
           &SupportRequestAgent::hasAddressWarningChanged);

    SupportRequestElevation* e = elevationPart_;
    const QString chip = ElevationChip(elevation_, elevationMode_, isDeviceSession_);
    // The platform is kept from the last record that had an agent. Guests and Linux agents get no
    // elevation offer, whatever ElevationOffers would answer.
    const bool mayElevate = !linuxAgent_ && !guest;
    const bool canAdmin = mayElevate && ElevationOffers::CanRequestAdmin(online, control_, elevation_);
    Assign(e, e->label_, ElevationSentence(elevation_, elevationMode_, isDeviceSession_),
           &SupportRequestElevation::labelChanged);
    Assign(e, e->chipLabel_, chip, &SupportRequestElevation::chipLabelChanged);
    // Tested on chip itself, because null means no chip and Assign does not tell null from empty.
    Assign(e, e->hasChip_, !chip.isNull(), &SupportRequestElevation::hasChipChanged);
    Assign(e, e->isWarning_, elevation_ == u"refused" || elevation_ == u"failed",
           &SupportRequestElevation::isWarningChanged);
    Assign(e, e->canRequestAdmin_, canAdmin, &SupportRequestElevation::canRequestAdminChanged);
    Assign(e, e->canRequestPermanent_, canAdmin, &SupportRequestElevation::canRequestPermanentChanged);
    Assign(e, e->canUpgradeToPermanent_,
           mayElevate && ElevationOffers::CanUpgradeToPermanent(online, control_, elevation_, elevationMode_,
                                                                isDeviceSession_),
           &SupportRequestElevation::canUpgradeToPermanentChanged);

    SupportRequestGuests* g = guests_;
    // Like the host's, a name the record holds counts even when it is empty: null is the absence of one.
    const bool hostGuest = !guestName_.isNull();
    const bool guestLeaving = !leavingGuestName_.isNull();
    const bool transferPending = !transferPendingTo_.isNull();
    // One guest or transfer at a time: a pending transfer, a present guest or a leaving one blocks
    // a new transfer, and a guest cannot pass on a session.
    const bool canTransfer = online && !transferPending && !hostGuest && !guestLeaving && !guest;
    Assign(g, g->isGuest_, guest, &SupportRequestGuests::isGuestChanged);
    Assign(g, g->hasHostGuest_, hostGuest && !guest, &SupportRequestGuests::hasHostGuestChanged);
    // The guest texts are built even when the name is null, so the view should rely on the
    // matching flags to decide whether to show them.
    Assign(g, g->guestChipLabel_, SessionsTexts::GuestChip(guestName_),
           &SupportRequestGuests::guestChipLabelChanged);
    Assign(g, g->guestSectionText_, SessionsTexts::GuestSectionText(guestName_),
           &SupportRequestGuests::guestSectionTextChanged);
    Assign(g, g->isGuestLeaving_, guestLeaving, &SupportRequestGuests::isGuestLeavingChanged);
    Assign(g, g->guestLeavingLabel_, SessionsTexts::GuestLeavingChip(leavingGuestName_),
           &SupportRequestGuests::guestLeavingLabelChanged);
    Assign(g, g->guestLeavingHint_, SessionsTexts::GuestLeavingHint(leavingGuestName_),
           &SupportRequestGuests::guestLeavingHintChanged);
    Assign(g, g->invitedByLabel_, SessionsTexts::InvitedByChip(invitedBy_),
           &SupportRequestGuests::invitedByLabelChanged);
    Assign(g, g->guestHint_, SessionsTexts::GuestHint(invitedBy_), &SupportRequestGuests::guestHintChanged);
    Assign(g, g->canTransfer_, canTransfer, &SupportRequestGuests::canTransferChanged);
    Assign(g, g->showsColleagues_, hasAgent_ && !guest, &SupportRequestGuests::showsColleaguesChanged);
    Assign(g, g->isLoadingColleagues_, loadingColleagues_, &SupportRequestGuests::isLoadingColleaguesChanged);
    // An empty list counts as "no colleague" only when a transfer is possible and loading has
    // ended, so the message does not appear while the list is still being fetched.
    Assign(g, g->hasNoColleague_, canTransfer && !loadingColleagues_ && colleagues_->Size() == 0,
           &SupportRequestGuests::hasNoColleagueChanged);
    Assign(g, g->isTransferPending_, transferPending, &SupportRequestGuests::isTransferPendingChanged);
    // invitationPending_ only picks the wording; whether something is pending depends on
    // transferPendingTo_ alone.
    Assign(g, g->transferPendingLabel_,
           invitationPending_ ? SessionsTexts::InvitationPending(transferPendingTo_)
                              : SessionsTexts::TransferPending(transferPendingTo_),
           &SupportRequestGuests::transferPendingLabelChanged);
    Assign(g, g->transferStatus_, transferStatus_, &SupportRequestGuests::transferStatusChanged);
    Assign(g, g->hasTransferStatus_, !transferStatus_.isEmpty(),
           &SupportRequestGuests::hasTransferStatusChanged);

    Assign(notes_, notes_->isShown_, hasAgent_ && !guest, &SupportRequestNotes::isShownChanged);
    Assign(notes_, notes_->draft_, notesDraft_, &SupportRequestNotes::draftChanged);
    Assign(notes_, notes_->isSaving_, savingNotes_, &SupportRequestNotes::isSavingChanged);
    Assign(notes_, notes_->status_, notesStatus_, &SupportRequestNotes::statusChanged);
    Assign(notes_, notes_->hasStatus_, !notesStatus_.isEmpty(), &SupportRequestNotes::hasStatusChanged);

    const bool armed = closeConfirmation_->IsArmed();
    // A guest leaves rather than ends the session, so that case is tested first. Without an agent
    // the label is the code's cancellation, armed or not.
    Assign(this, closeLabel_,
           guest        ? (armed ? SessionsTexts::ConfirmLeave() : SessionsTexts::LeaveSession())
           : !hasAgent_ ? SessionsTexts::CancelCode()
           : armed      ? SessionsTexts::ConfirmEnd()
                        : SessionsTexts::End(),
           &SupportRequestItemViewModel::closeLabelChanged);
}

// The status is settled before the control state, which has meaning only once the agent is
// connected. A restart outranks the control state, an unknown status reads as in progress, and an
// unknown control state as connected.
QString SupportRequestItemViewModel::Describe(const Contracts::SupportRequestDto& record)
{
    const QString& status = record.Status();
    if (status == SupportRequestStatuses::Waiting)
        return SessionsTexts::StatusWaiting();
    if (status == SupportRequestStatuses::CodeEntered)
        return record.ClientAddress().isEmpty() ? SessionsTexts::StatusCodeEntered()
                                                : SessionsTexts::StatusCodeEnteredAt(record.ClientAddress());
    if (status != SupportRequestStatuses::AgentConnected)
        return SessionsTexts::StatusInProgress();
    if (record.Restarting())
        return SessionsTexts::StatusRestarting();
    const QString& control = record.Control();
    if (control == Requested)
        return SessionsTexts::StatusConsentRequested();
    if (control == Granted)
        return SessionsTexts::StatusGranted();
    if (control == u"stopped")
        return SessionsTexts::StatusStopped();
    if (control == u"refused")
        return SessionsTexts::StatusRefused();
    if (control == u"no_answer")
        return SessionsTexts::StatusNoAnswer();
    return SessionsTexts::StatusConnected();
}

SupportRequestItemViewModel::PillState
SupportRequestItemViewModel::Pill(const Contracts::SupportRequestDto& record)
{
    const QString& status = record.Status();
    if (status == SupportRequestStatuses::Waiting)
        return {SessionsTexts::PillWaiting(), PillKind::Neutral};
    if (status == SupportRequestStatuses::CodeEntered)
        return {SessionsTexts::PillCodeEntered(), PillKind::Info};
    if (status != SupportRequestStatuses::AgentConnected)
        return {SessionsTexts::PillInProgress(), PillKind::Neutral};
    // A connected status without agent data does not count as offline. Restarting matters here
    // only while the agent is offline; once it is online, the control state picks the pill even if
    // the record still says restarting.
    const bool offline = record.Agent() && !record.Agent()->IsOnline();
    if (offline && record.Restarting())
        return {SessionsTexts::PillRestarting(), PillKind::Info};
    if (offline)
        return {SessionsTexts::PillOffline(), PillKind::Warning};
    const QString& control = record.Control();
    if (control == Requested)
        return {SessionsTexts::PillConsentRequested(), PillKind::Info};
    if (control == Granted)
        return {SessionsTexts::PillRemoteControl(), PillKind::Success};
    if (control == u"refused")
        return {SessionsTexts::PillRefused(), PillKind::Warning};
    if (control == u"no_answer")
        return {SessionsTexts::PillNoAnswer(), PillKind::Warning};
    if (control == u"stopped")
        return {SessionsTexts::PillSharingStopped(), PillKind::Warning};
    return {SessionsTexts::PillConnected(), PillKind::Success};
}

// Whole seconds are cut, not rounded, and minutes do not roll over into hours: 65,900 ms gives
// "1:05" and 3,725,000 ms gives "62:05". Zero and negative values give "0:00".
QString SupportRequestItemViewModel::FormatRemaining(std::int64_t remainingMs)
{
    const std::int64_t seconds = remainingMs < 1 ? 0 : remainingMs / 1000;
    return QString::number(seconds / 60) + u':' +
           QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Returns false only when a pending code has reached its deadline; a request that is no longer
// pending returns true. Derive runs first, so the labels are current when the caller acts on the
// result. In the last 999 ms the label reads "0:00" while this still returns true.
bool SupportRequestItemViewModel::Tick()
{
    Derive();
    return !pending_ || expiresAtTick_ - NowMs() > 0;
}

void SupportRequestItemViewModel::StartConnecting()
{
    // Only a device session whose agent is offline has something to wait for. Calling this again
    // while connecting restarts the delay before the slow display.
    if (!isDeviceSession_ || agentOnline_)
        return;
    connecting_ = true;
    connectingSince_ = NowMs();
    Derive();
}

void SupportRequestItemViewModel::NotesWereSaved()
{
    // The trimmed draft becomes the text that the next Update compares the draft with. It is set
    // before the status, whose setter runs Derive.
    savedNotes_ = notesDraft_.trimmed();
    SetNotesStatus(SessionsTexts::NotesSaved());
}

void SupportRequestItemViewModel::SetColleagues(const std::vector<Contracts::TeamMemberDto>& members,
                                                const TransferColleagueViewModel::Operation& pass,
                                                const TransferColleagueViewModel::Operation& invite)
{
    // The list is replaced whole, not merged, so calling this again does not add duplicates.
    // Derive must follow, because the "no colleague" flag reads the list's size.
    colleagues_->Clear();
    for (const Contracts::TeamMemberDto& member : members)
        colleagues_->Append(new TransferColleagueViewModel(this, member.Id(), member.DisplayName(),
                                                           member.RoleLabel(), pass, invite, colleagues_));
    Derive();
}

QString SupportRequestItemViewModel::NoticeName() const
{
    // The machine name is kept from the last record with an agent, so a notice can still name the
    // computer after it has gone; before that, the code stands in.
    return machineName_.isEmpty() ? SessionsTexts::CodeName(codeLabel_) : machineName_;
}

QString SupportRequestItemViewModel::SearchKey() const
{
    // The code is included with and without its spaces, so a label "123 456" is found by typing
    // either "123 456" or "123456".
    QString compact = codeLabel_;
    compact.remove(u' ');
    return QStringList{codeLabel_, compact, machineName_, userLabel_, addressLabel_}.join(u' ');
}

void SupportRequestItemViewModel::editNotesDraft(const QString& text)
{
    // Text beyond MaxNotesLength is cut off without notice; shorter text passes unchanged. The
    // limit applies here only, not to SetNotesDraft or to notes from the server.
    SetNotesDraft(text.left(MaxNotesLength));
}

// The actions' writes: each is an input of Derive.

void SupportRequestItemViewModel::SetIsBusy(bool value)
{
    // Signals directly, since no derived value depends on busy_.
    Assign(this, busy_, value, &SupportRequestItemViewModel::isBusyChanged);
}

void SupportRequestItemViewModel::SetIsSavingNotes(bool value)
{
    savingNotes_ = value;
    Derive();
}

void SupportRequestItemViewModel::SetNotesStatus(const QString& value)
{
    notesStatus_ = value;
    Derive();
}

void SupportRequestItemViewModel::SetNotesDraft(const QString& value)
{
    notesDraft_ = value;
    Derive();
}

// A null name ends the pending state; an empty one still counts as pending and blocks a new
// transfer.
void SupportRequestItemViewModel::SetTransferPendingTo(const QString& value)
{
    transferPendingTo_ = value;
    Derive();
}

void SupportRequestItemViewModel::SetIsInvitationPending(bool value)
{
    invitationPending_ = value;
    Derive();
}

// An empty text clears the status and also turns off hasTransferStatus_ through Derive.
void SupportRequestItemViewModel::SetTransferStatus(const QString& value)
{
    transferStatus_ = value;
    Derive();
}

// Ending the loading can reveal the "no colleague" message, so the flag has to pass through
// Derive.
void SupportRequestItemViewModel::SetIsLoadingColleagues(bool value)
{
    loadingColleagues_ = value;
    Derive();
}

} // namespace Tarnivex::Workspace
