#include "SupportRequestItemViewModel.h"

#include "SupportChat.h"
#include "SupportRequestStatuses.h"
#include "workspace/chat/ChatSessionViewModel.h"
#include "workspace/devices/ObjectListModel.h"
#include "workspace/support/ElevationOffers.h"

#include "contracts/Routes.h"
#include "localization/Countries.h"
#include "localization/CurrentLanguage.h"
#include "localization/SessionsTexts.h"

#include <QStringList>

namespace Tarnivex::Workspace {

using Localization::SessionsTexts;

namespace {

const QString Granted = QStringLiteral("granted");
const QString Requested = QStringLiteral("requested");

bool IsBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

// The server's "text or none": an empty name is still a name, so null and empty are two values here.
bool SameText(const QString& a, const QString& b)
{
    return a == b && a.isNull() == b.isNull();
}

} // namespace

SupportRequestItemViewModel::SupportRequestItemViewModel(const Contracts::SupportRequestDto& record,
                                                         std::unique_ptr<SupportChat> chat,
                                                         Core::TimeSource& time, QObject* parent)
    : QObject(parent), time_(time), chat_(std::move(chat))
{
    if (!chat_)
        throw Core::ArgumentError("chat");
    closeConfirmation_ = new Core::Confirmation(time_, this);
    colleagues_ = new ObjectListModel(this);
    connect(closeConfirmation_, &Core::Confirmation::isArmedChanged, this,
            &SupportRequestItemViewModel::closeLabelChanged);
    id_ = record.Id();
    createdAt_ = record.CreatedAt();
    isDeviceSession_ = record.DeviceId().has_value() && record.Code().isEmpty();
    codeLabel_ =
        isDeviceSession_ ? SessionsTexts::PermanentCode() : Contracts::SupportApi::FormatCode(record.Code());
    Update(record);
}

SupportRequestItemViewModel::~SupportRequestItemViewModel() = default;

QObject* SupportRequestItemViewModel::ChatViewModel() const
{
    return chat_->ViewModel();
}

ChatSessionViewModel* SupportRequestItemViewModel::ChatSession() const
{
    return qobject_cast<ChatSessionViewModel*>(chat_->ViewModel());
}

std::int64_t SupportRequestItemViewModel::NowMs() const
{
    return time_.GetTimestamp() * 1000 / time_.TimestampFrequency();
}

void SupportRequestItemViewModel::UpdateGuest(const Contracts::SupportRequestDto& record)
{
    SetInvitedBy(record.InvitedBy());
    SetGuestName(record.GuestName());
    SetLeavingGuestName(record.LeavingGuestName());
    chat_->SetGuest(record.InvitedBy());
}

void SupportRequestItemViewModel::Update(const Contracts::SupportRequestDto& record)
{
    UpdateGuest(record);
    expiresAtTick_ = NowMs() + std::int64_t(record.ExpiresInSeconds()) * 1000;
    const QString& status = record.Status();
    SetIsPending(status == SupportRequestStatuses::Waiting || status == SupportRequestStatuses::CodeEntered);
    SetIsCodeEntered(status == SupportRequestStatuses::CodeEntered);
    const auto& agent = record.Agent();
    SetHasAgent(agent.has_value() && status == SupportRequestStatuses::AgentConnected);
    SetIsAgentOnline(HasAgent() && agent->IsOnline());
    SetIsRestarting(HasAgent() && record.Restarting());
    SetControl(record.Control());
    SetElevation(record.Elevation());
    SetElevationMode(record.ElevationMode());

    const QString serverNotes = record.Notes().isNull() ? QString(u""_qs) : record.Notes();
    if (notesDraft_ == savedNotes_)
        SetNotesDraft(serverNotes);
    savedNotes_ = serverNotes;

    if (!HasAgent())
        closeConfirmation_->Disarm();
    chat_->SetCanChat(HasAgent() && IsAgentOnline());
    chat_->SetConsent(Control() == Granted);

    if (agent) {
        const QString user = agent->IsUnattended() ? SessionsTexts::ChipPermanent() : agent->WindowsUser();
        SetAgentLabel(agent->MachineName() + u" · "_qs + user + u" · "_qs + agent->OperatingSystem());
        SetMachineName(agent->MachineName());
        SetOperatingSystemLabel(agent->OperatingSystem());
        SetIsLinuxAgent(agent->Platform() == u"linux");
        SetUserLabel(user);
        if (agent->IsOnline())
            SetAgentPresenceLabel(agent->Address().isEmpty() ? SessionsTexts::Online()
                                                             : SessionsTexts::OnlineAt(agent->Address()));
        else if (record.Restarting())
            SetAgentPresenceLabel(SessionsTexts::RestartingPresence(20));
        else
            SetAgentPresenceLabel(SessionsTexts::OfflinePresence());
    }
    SetMachineLabel(
        agent ? MachineName()
              : (IsCodeEntered() ? SessionsTexts::MachineDownloading() : SessionsTexts::MachineWaiting()));
    SetHasMachine(agent.has_value());
    SetTitleLabel(HasMachine() ? MachineName() : codeLabel_);

    if (agent) {
        QStringList parts;
        for (const QString& part : {agent->WindowsUser(), agent->OperatingSystem(), agent->Address()})
            if (!IsBlank(part))
                parts.append(part);
        if (!isDeviceSession_)
            parts.append(SessionsTexts::CodeName(codeLabel_));
        connectedInfo_ = parts.join(u" · "_qs);
    } else {
        connectedInfo_ = QString(u""_qs);
    }

    SetStatusLabel(Describe(record));
    SetAddressLabel(agent && !agent->Address().isEmpty() ? agent->Address()
                    : !record.ClientAddress().isEmpty()  ? record.ClientAddress()
                                                         : u"—"_qs);
    const Localization::Country* country = nullptr;
    if (agent && !agent->Anonymized())
        country = Localization::Countries::Find(agent->Country());
    SetClientCountry(country ? country->Code : QString());
    SetIsClientLocationHidden(agent && agent->Anonymized());
    if (IsClientLocationHidden())
        SetClientLocationLabel(SessionsTexts::ClientLocationHidden());
    else if (country)
        SetClientLocationLabel(
            SessionsTexts::ClientConnectedFrom(country->NameIn(Localization::CurrentLanguage::Current())));
    else
        SetClientLocationLabel(QString(u""_qs));

    if (!agent || isDeviceSession_)
        SetAddressWarning(QString(u""_qs));
    else if (record.CodeEnteredAt())
        SetAddressWarning(!agent->Address().isEmpty() && !record.ClientAddress().isEmpty() &&
                                  agent->Address() != record.ClientAddress()
                              ? SessionsTexts::AddressMismatch(agent->Address(), record.ClientAddress())
                              : QString(u""_qs));
    else
        SetAddressWarning(SessionsTexts::AddressNotEntered());

    chat_->SetTitle(agent ? SessionsTexts::ChatTitle(agent->MachineName(), UserLabel())
                          : SessionsTexts::ChatTitleCode(codeLabel_));
    SetPill(Pill(record));
    if (IsConnecting()) {
        if (IsAgentOnline())
            SetIsConnecting(false);
        else
            ShowConnecting();
    }
    Tick();
}

void SupportRequestItemViewModel::SetPill(const PillState& pill)
{
    SetPillLabel(pill.Label);
    SetIsPillSuccess(pill.Kind == PillKind::Success);
    SetIsPillInfo(pill.Kind == PillKind::Info);
    SetIsPillWarning(pill.Kind == PillKind::Warning);
}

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

QString SupportRequestItemViewModel::FormatRemaining(std::int64_t remainingMs)
{
    const std::int64_t seconds = remainingMs < 1 ? 0 : remainingMs / 1000;
    return QString::number(seconds / 60) + u':' +
           QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

bool SupportRequestItemViewModel::Tick()
{
    if (IsConnecting())
        ShowConnecting();
    if (!IsPending()) {
        if (IsConnecting())
            SetInfoLabel(AgentPresenceLabel());
        else if (IsRestarting() && !IsAgentOnline())
            SetInfoLabel(SessionsTexts::RestartingInfo());
        else
            SetInfoLabel(connectedInfo_);
        return true;
    }
    std::int64_t remaining = expiresAtTick_ - NowMs();
    if (remaining < 1)
        remaining = 0;
    SetRemainingLabel(SessionsTexts::ExpiresIn(FormatRemaining(remaining)));
    SetInfoLabel(IsCodeEntered() ? SessionsTexts::InfoCodeEntered(RemainingLabel())
                                 : SessionsTexts::InfoWaiting(RemainingLabel()));
    return remaining > 0;
}

void SupportRequestItemViewModel::StartConnecting()
{
    if (!isDeviceSession_ || IsAgentOnline())
        return;
    SetIsConnecting(true);
    connectingSince_ = NowMs();
    ShowConnecting();
}

void SupportRequestItemViewModel::ShowConnecting()
{
    const std::int64_t elapsed = NowMs() - connectingSince_;
    const bool slow = elapsed >= ConnectingSlowAfterMs;
    SetAgentPresenceLabel(slow ? SessionsTexts::NotRespondingYet() : SessionsTexts::Connecting());
    SetStatusLabel(slow ? SessionsTexts::ConnectingSlow(2) : SessionsTexts::ConnectingStatus());
    SetPillLabel(slow ? SessionsTexts::PillNoAnswer() : SessionsTexts::PillConnecting());
    SetIsPillSuccess(false);
    SetIsPillInfo(!slow);
    SetIsPillWarning(slow);
}

void SupportRequestItemViewModel::NotesWereSaved()
{
    savedNotes_ = notesDraft_.trimmed();
    SetNotesStatus(SessionsTexts::NotesSaved());
}

void SupportRequestItemViewModel::SetColleagues(const std::vector<Contracts::TeamMemberDto>& members,
                                                const TransferColleagueViewModel::Operation& pass,
                                                const TransferColleagueViewModel::Operation& invite)
{
    colleagues_->Clear();
    for (const Contracts::TeamMemberDto& member : members)
        colleagues_->Append(new TransferColleagueViewModel(this, member.Id(), member.DisplayName(),
                                                           member.RoleLabel(), pass, invite, colleagues_));
    Q_EMIT hasNoColleagueChanged();
}

void SupportRequestItemViewModel::OnTransferAvailabilityChanged()
{
    Q_EMIT canTransferChanged();
    Q_EMIT hasNoColleagueChanged();
    Q_EMIT showsColleaguesChanged();
    Q_EMIT showsNotesChanged();
}

// Derived properties, computed on every read.

bool SupportRequestItemViewModel::IsCodeTitle() const
{
    return !HasMachine();
}

QString SupportRequestItemViewModel::TileIcon() const
{
    return HasMachine() ? u"ecran"_qs : u"cle"_qs;
}

bool SupportRequestItemViewModel::CanRequestControl() const
{
    return HasAgent() && IsAgentOnline() && !IsGuest() && Control() != Requested && Control() != Granted;
}

bool SupportRequestItemViewModel::IsAwaitingControl() const
{
    return HasAgent() && IsAgentOnline() && Control() == Requested;
}

bool SupportRequestItemViewModel::IsScreenAllowed() const
{
    return HasAgent() && IsAgentOnline() && Control() == Granted;
}

QString SupportRequestItemViewModel::ElevationLabel() const
{
    const bool permanent = ElevationMode() == u"permanent";
    const QString& elevation = Elevation();
    if (elevation == Requested)
        return permanent ? SessionsTexts::ElevationPermanentRequested() : SessionsTexts::ElevationRequested();
    if (elevation == u"elevating")
        return permanent ? SessionsTexts::ElevationPermanentInstalling()
                         : SessionsTexts::ElevationInstalling();
    if (elevation == u"installed")
        return isDeviceSession_ ? SessionsTexts::ElevationDeviceSession()
               : permanent      ? SessionsTexts::ElevationPermanentInstalled()
                                : SessionsTexts::ElevationInstalled();
    if (elevation == u"refused")
        return SessionsTexts::ElevationRefused();
    if (elevation == u"failed")
        return SessionsTexts::ElevationFailed();
    if (elevation == u"removed")
        return SessionsTexts::ElevationRemoved();
    return QString();
}

QString SupportRequestItemViewModel::ElevationChipLabel() const
{
    const QString& elevation = Elevation();
    if (elevation == Requested)
        return SessionsTexts::ChipAdminRequested();
    if (elevation == u"elevating")
        return SessionsTexts::ChipAdminInstalling();
    if (elevation == u"installed")
        return isDeviceSession_ || ElevationMode() == u"permanent" ? SessionsTexts::ChipPermanent()
                                                                   : SessionsTexts::ChipAdmin();
    if (elevation == u"refused")
        return SessionsTexts::ChipAdminRefused();
    if (elevation == u"failed")
        return SessionsTexts::ChipAdminFailed();
    return QString();
}

bool SupportRequestItemViewModel::HasElevationChip() const
{
    return !ElevationChipLabel().isNull();
}

bool SupportRequestItemViewModel::IsElevationWarning() const
{
    return Elevation() == u"refused" || Elevation() == u"failed";
}

bool SupportRequestItemViewModel::CanRequestAdmin() const
{
    return !IsLinuxAgent() && !IsGuest() &&
           ElevationOffers::CanRequestAdmin(HasAgent() && IsAgentOnline(), Control(), Elevation());
}

bool SupportRequestItemViewModel::CanRequestPermanent() const
{
    return CanRequestAdmin();
}

bool SupportRequestItemViewModel::CanUpgradeToPermanent() const
{
    return !IsLinuxAgent() && !IsGuest() &&
           ElevationOffers::CanUpgradeToPermanent(HasAgent() && IsAgentOnline(), Control(), Elevation(),
                                                  ElevationMode(), isDeviceSession_);
}

bool SupportRequestItemViewModel::HasAddressWarning() const
{
    return !AddressWarning().isEmpty();
}

bool SupportRequestItemViewModel::HasClientLocation() const
{
    return !ClientLocationLabel().isEmpty();
}

bool SupportRequestItemViewModel::HasNotesStatus() const
{
    return !NotesStatus().isEmpty();
}

bool SupportRequestItemViewModel::ShowsNotes() const
{
    return HasAgent() && !IsGuest();
}

bool SupportRequestItemViewModel::IsGuest() const
{
    return !InvitedBy().isNull();
}

bool SupportRequestItemViewModel::IsGuestLeaving() const
{
    return !LeavingGuestName().isEmpty();
}

bool SupportRequestItemViewModel::HasHostGuest() const
{
    return !GuestName().isEmpty() && !IsGuest();
}

QString SupportRequestItemViewModel::GuestChipLabel() const
{
    return SessionsTexts::GuestChip(GuestName());
}

QString SupportRequestItemViewModel::GuestSectionText() const
{
    return SessionsTexts::GuestSectionText(GuestName());
}

QString SupportRequestItemViewModel::GuestLeavingLabel() const
{
    return SessionsTexts::GuestLeavingChip(LeavingGuestName());
}

QString SupportRequestItemViewModel::GuestLeavingHint() const
{
    return SessionsTexts::GuestLeavingHint(LeavingGuestName());
}

QString SupportRequestItemViewModel::InvitedByLabel() const
{
    return SessionsTexts::InvitedByChip(InvitedBy());
}

QString SupportRequestItemViewModel::GuestHint() const
{
    return SessionsTexts::GuestHint(InvitedBy());
}

bool SupportRequestItemViewModel::IsTransferPending() const
{
    return !TransferPendingTo().isEmpty();
}

QString SupportRequestItemViewModel::TransferPendingLabel() const
{
    return IsInvitationPending() ? SessionsTexts::InvitationPending(TransferPendingTo())
                                 : SessionsTexts::TransferPending(TransferPendingTo());
}

bool SupportRequestItemViewModel::HasTransferStatus() const
{
    return !TransferStatus().isEmpty();
}

bool SupportRequestItemViewModel::CanTransfer() const
{
    return HasAgent() && IsAgentOnline() && TransferPendingTo().isEmpty() && GuestName().isEmpty() &&
           LeavingGuestName().isEmpty() && InvitedBy().isNull();
}

bool SupportRequestItemViewModel::ShowsColleagues() const
{
    return HasAgent() && !IsGuest();
}

bool SupportRequestItemViewModel::HasNoColleague() const
{
    return CanTransfer() && !IsLoadingColleagues() && colleagues_->Size() == 0;
}

QString SupportRequestItemViewModel::NoticeName() const
{
    return MachineName().isEmpty() ? SessionsTexts::CodeName(codeLabel_) : MachineName();
}

QString SupportRequestItemViewModel::SearchKey() const
{
    QString compact = codeLabel_;
    compact.remove(u' ');
    return QStringList{codeLabel_, compact, MachineName(), UserLabel(), AddressLabel()}.join(u' ');
}

QString SupportRequestItemViewModel::CloseLabel() const
{
    const bool armed = closeConfirmation_ && closeConfirmation_->IsArmed();
    if (IsGuest())
        return armed ? SessionsTexts::ConfirmLeave() : SessionsTexts::LeaveSession();
    if (!HasAgent())
        return SessionsTexts::CancelCode();
    return armed ? SessionsTexts::ConfirmEnd() : SessionsTexts::End();
}

// Setters: each returns at once on an unchanged value, else notifies itself and what reads it.

void SupportRequestItemViewModel::SetIsPending(bool value)
{
    if (isPending_ == value)
        return;
    isPending_ = value;
    Q_EMIT isPendingChanged();
}

void SupportRequestItemViewModel::SetIsCodeEntered(bool value)
{
    if (isCodeEntered_ == value)
        return;
    isCodeEntered_ = value;
    Q_EMIT isCodeEnteredChanged();
}

void SupportRequestItemViewModel::SetStatusLabel(const QString& value)
{
    if (statusLabel_ == value)
        return;
    statusLabel_ = value;
    Q_EMIT statusLabelChanged();
}

void SupportRequestItemViewModel::SetRemainingLabel(const QString& value)
{
    if (remainingLabel_ == value)
        return;
    remainingLabel_ = value;
    Q_EMIT remainingLabelChanged();
}

void SupportRequestItemViewModel::SetInfoLabel(const QString& value)
{
    if (infoLabel_ == value)
        return;
    infoLabel_ = value;
    Q_EMIT infoLabelChanged();
}

void SupportRequestItemViewModel::SetHasAgent(bool value)
{
    if (hasAgent_ == value)
        return;
    hasAgent_ = value;
    Q_EMIT hasAgentChanged();
    OnTransferAvailabilityChanged();
    Q_EMIT canRequestControlChanged();
    Q_EMIT isScreenAllowedChanged();
    Q_EMIT canRequestAdminChanged();
    Q_EMIT canRequestPermanentChanged();
    Q_EMIT canUpgradeToPermanentChanged();
    Q_EMIT closeLabelChanged();
    Q_EMIT isAwaitingControlChanged();
}

void SupportRequestItemViewModel::SetIsAgentOnline(bool value)
{
    if (isAgentOnline_ == value)
        return;
    isAgentOnline_ = value;
    Q_EMIT isAgentOnlineChanged();
    OnTransferAvailabilityChanged();
    Q_EMIT canRequestControlChanged();
    Q_EMIT isScreenAllowedChanged();
    Q_EMIT canRequestAdminChanged();
    Q_EMIT canRequestPermanentChanged();
    Q_EMIT canUpgradeToPermanentChanged();
    Q_EMIT isAwaitingControlChanged();
}

void SupportRequestItemViewModel::SetIsRestarting(bool value)
{
    if (isRestarting_ == value)
        return;
    isRestarting_ = value;
    Q_EMIT isRestartingChanged();
}

void SupportRequestItemViewModel::SetIsLinuxAgent(bool value)
{
    if (isLinuxAgent_ == value)
        return;
    isLinuxAgent_ = value;
    Q_EMIT isLinuxAgentChanged();
    Q_EMIT canRequestAdminChanged();
    Q_EMIT canRequestPermanentChanged();
    Q_EMIT canUpgradeToPermanentChanged();
}

void SupportRequestItemViewModel::SetAgentLabel(const QString& value)
{
    if (agentLabel_ == value)
        return;
    agentLabel_ = value;
    Q_EMIT agentLabelChanged();
}

void SupportRequestItemViewModel::SetAgentPresenceLabel(const QString& value)
{
    if (agentPresenceLabel_ == value)
        return;
    agentPresenceLabel_ = value;
    Q_EMIT agentPresenceLabelChanged();
}

void SupportRequestItemViewModel::SetUserLabel(const QString& value)
{
    if (userLabel_ == value)
        return;
    userLabel_ = value;
    Q_EMIT userLabelChanged();
    Q_EMIT searchKeyChanged();
}

void SupportRequestItemViewModel::SetMachineName(const QString& value)
{
    if (machineName_ == value)
        return;
    machineName_ = value;
    Q_EMIT machineNameChanged();
    Q_EMIT noticeNameChanged();
    Q_EMIT searchKeyChanged();
}

void SupportRequestItemViewModel::SetMachineLabel(const QString& value)
{
    if (machineLabel_ == value)
        return;
    machineLabel_ = value;
    Q_EMIT machineLabelChanged();
}

void SupportRequestItemViewModel::SetOperatingSystemLabel(const QString& value)
{
    if (operatingSystemLabel_ == value)
        return;
    operatingSystemLabel_ = value;
    Q_EMIT operatingSystemLabelChanged();
}

void SupportRequestItemViewModel::SetHasMachine(bool value)
{
    if (hasMachine_ == value)
        return;
    hasMachine_ = value;
    Q_EMIT hasMachineChanged();
    Q_EMIT isCodeTitleChanged();
    Q_EMIT tileIconChanged();
}

void SupportRequestItemViewModel::SetTitleLabel(const QString& value)
{
    if (titleLabel_ == value)
        return;
    titleLabel_ = value;
    Q_EMIT titleLabelChanged();
}

void SupportRequestItemViewModel::SetIsConnecting(bool value)
{
    if (isConnecting_ == value)
        return;
    isConnecting_ = value;
    Q_EMIT isConnectingChanged();
}

void SupportRequestItemViewModel::SetControl(const QString& value)
{
    if (control_ == value)
        return;
    control_ = value;
    Q_EMIT controlChanged();
    Q_EMIT canRequestControlChanged();
    Q_EMIT isScreenAllowedChanged();
    Q_EMIT canRequestAdminChanged();
    Q_EMIT canRequestPermanentChanged();
    Q_EMIT canUpgradeToPermanentChanged();
    Q_EMIT isAwaitingControlChanged();
}

void SupportRequestItemViewModel::SetElevation(const QString& value)
{
    if (elevation_ == value)
        return;
    elevation_ = value;
    Q_EMIT elevationChanged();
    Q_EMIT elevationLabelChanged();
    Q_EMIT elevationChipLabelChanged();
    Q_EMIT hasElevationChipChanged();
    Q_EMIT isElevationWarningChanged();
    Q_EMIT canRequestAdminChanged();
    Q_EMIT canRequestPermanentChanged();
    Q_EMIT canUpgradeToPermanentChanged();
}

void SupportRequestItemViewModel::SetElevationMode(const QString& value)
{
    if (elevationMode_ == value)
        return;
    elevationMode_ = value;
    Q_EMIT elevationModeChanged();
    Q_EMIT elevationLabelChanged();
    Q_EMIT elevationChipLabelChanged();
    Q_EMIT hasElevationChipChanged();
    Q_EMIT canUpgradeToPermanentChanged();
}

void SupportRequestItemViewModel::SetAddressLabel(const QString& value)
{
    if (addressLabel_ == value)
        return;
    addressLabel_ = value;
    Q_EMIT addressLabelChanged();
    Q_EMIT searchKeyChanged();
}

void SupportRequestItemViewModel::SetAddressWarning(const QString& value)
{
    if (addressWarning_ == value)
        return;
    addressWarning_ = value;
    Q_EMIT addressWarningChanged();
    Q_EMIT hasAddressWarningChanged();
}

void SupportRequestItemViewModel::SetClientCountry(const QString& value)
{
    if (clientCountry_ == value)
        return;
    clientCountry_ = value;
    Q_EMIT clientCountryChanged();
}

void SupportRequestItemViewModel::SetIsClientLocationHidden(bool value)
{
    if (isClientLocationHidden_ == value)
        return;
    isClientLocationHidden_ = value;
    Q_EMIT isClientLocationHiddenChanged();
}

void SupportRequestItemViewModel::SetClientLocationLabel(const QString& value)
{
    if (clientLocationLabel_ == value)
        return;
    clientLocationLabel_ = value;
    Q_EMIT clientLocationLabelChanged();
    Q_EMIT hasClientLocationChanged();
}

void SupportRequestItemViewModel::SetPillLabel(const QString& value)
{
    if (pillLabel_ == value)
        return;
    pillLabel_ = value;
    Q_EMIT pillLabelChanged();
}

void SupportRequestItemViewModel::SetIsPillSuccess(bool value)
{
    if (isPillSuccess_ == value)
        return;
    isPillSuccess_ = value;
    Q_EMIT isPillSuccessChanged();
}

void SupportRequestItemViewModel::SetIsPillInfo(bool value)
{
    if (isPillInfo_ == value)
        return;
    isPillInfo_ = value;
    Q_EMIT isPillInfoChanged();
}

void SupportRequestItemViewModel::SetIsPillWarning(bool value)
{
    if (isPillWarning_ == value)
        return;
    isPillWarning_ = value;
    Q_EMIT isPillWarningChanged();
}

void SupportRequestItemViewModel::SetNotesDraft(const QString& value)
{
    if (notesDraft_ == value)
        return;
    notesDraft_ = value;
    Q_EMIT notesDraftChanged();
}

void SupportRequestItemViewModel::editNotesDraft(const QString& text)
{
    SetNotesDraft(text.left(MaxNotesLength));
}

void SupportRequestItemViewModel::SetIsSavingNotes(bool value)
{
    if (isSavingNotes_ == value)
        return;
    isSavingNotes_ = value;
    Q_EMIT isSavingNotesChanged();
}

void SupportRequestItemViewModel::SetNotesStatus(const QString& value)
{
    if (notesStatus_ == value)
        return;
    notesStatus_ = value;
    Q_EMIT notesStatusChanged();
    Q_EMIT hasNotesStatusChanged();
}

void SupportRequestItemViewModel::SetGuestName(const QString& value)
{
    if (guestName_ == value)
        return;
    guestName_ = value;
    Q_EMIT guestNameChanged();
    Q_EMIT guestChipLabelChanged();
    Q_EMIT guestSectionTextChanged();
    Q_EMIT canTransferChanged();
    Q_EMIT hasNoColleagueChanged();
    Q_EMIT hasHostGuestChanged();
}

void SupportRequestItemViewModel::SetLeavingGuestName(const QString& value)
{
    if (leavingGuestName_ == value)
        return;
    leavingGuestName_ = value;
    Q_EMIT leavingGuestNameChanged();
    Q_EMIT isGuestLeavingChanged();
    Q_EMIT guestLeavingLabelChanged();
    Q_EMIT guestLeavingHintChanged();
    Q_EMIT canTransferChanged();
    Q_EMIT hasNoColleagueChanged();
}

void SupportRequestItemViewModel::SetInvitedBy(const QString& value)
{
    if (SameText(invitedBy_, value))
        return;
    invitedBy_ = value;
    Q_EMIT invitedByChanged();
    Q_EMIT isGuestChanged();
    Q_EMIT invitedByLabelChanged();
    Q_EMIT guestHintChanged();
    Q_EMIT canTransferChanged();
    Q_EMIT hasNoColleagueChanged();
    Q_EMIT showsColleaguesChanged();
    Q_EMIT showsNotesChanged();
    Q_EMIT hasHostGuestChanged();
    Q_EMIT canRequestControlChanged();
    Q_EMIT canRequestAdminChanged();
    Q_EMIT canRequestPermanentChanged();
    Q_EMIT canUpgradeToPermanentChanged();
    Q_EMIT closeLabelChanged();
}

void SupportRequestItemViewModel::SetTransferPendingTo(const QString& value)
{
    if (transferPendingTo_ == value)
        return;
    transferPendingTo_ = value;
    Q_EMIT transferPendingToChanged();
    Q_EMIT isTransferPendingChanged();
    Q_EMIT transferPendingLabelChanged();
    Q_EMIT canTransferChanged();
    Q_EMIT hasNoColleagueChanged();
}

void SupportRequestItemViewModel::SetIsInvitationPending(bool value)
{
    if (isInvitationPending_ == value)
        return;
    isInvitationPending_ = value;
    Q_EMIT isInvitationPendingChanged();
    Q_EMIT transferPendingLabelChanged();
}

void SupportRequestItemViewModel::SetTransferStatus(const QString& value)
{
    if (transferStatus_ == value)
        return;
    transferStatus_ = value;
    Q_EMIT transferStatusChanged();
    Q_EMIT hasTransferStatusChanged();
}

void SupportRequestItemViewModel::SetIsLoadingColleagues(bool value)
{
    if (isLoadingColleagues_ == value)
        return;
    isLoadingColleagues_ = value;
    Q_EMIT isLoadingColleaguesChanged();
    Q_EMIT hasNoColleagueChanged();
}

void SupportRequestItemViewModel::SetIsBusy(bool value)
{
    if (isBusy_ == value)
        return;
    isBusy_ = value;
    Q_EMIT isBusyChanged();
}

void SupportRequestItemViewModel::SetMatchesSearch(bool value)
{
    if (matchesSearch_ == value)
        return;
    matchesSearch_ = value;
    Q_EMIT matchesSearchChanged();
}

} // namespace Tarnivex::Workspace
