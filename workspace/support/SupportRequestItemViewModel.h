#pragma once

#include "core/Confirmation.h"
#include "core/TimeSource.h"

#include "core/Errors.h"

#include "contracts/DateTimeOffset.h"
#include "contracts/SupportContracts.h"
#include "contracts/TransferTeamContracts.h"

#include "TransferColleagueViewModel.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqml.h>

#include <cstdint>
#include <memory>
#include <tuple>

namespace Tarnivex::Workspace {

class ChatSessionViewModel;
class ObjectListModel;
class SupportChat;

// One support request as the technician sees it: a code waiting for a customer, a customer's computer
// whose support program joined, or a direct session on an installed device. Built by the support panel
// from the server's record, refreshed with every newer record (Update) and once a second (Tick); it turns
// the server's words into the card's texts, pill and flags. UI thread only.
class SupportRequestItemViewModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the support panel")
    Q_PROPERTY(QUuid id READ Id CONSTANT FINAL)
    Q_PROPERTY(QString codeLabel READ CodeLabel CONSTANT FINAL)
    Q_PROPERTY(bool isDeviceSession READ IsDeviceSession CONSTANT FINAL)
    Q_MOC_INCLUDE("workspace/chat/ChatSessionViewModel.h")
    Q_PROPERTY(Tarnivex::Workspace::ChatSessionViewModel* chat READ ChatSession CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Core::Confirmation* closeConfirmation READ CloseConfirmation CONSTANT FINAL)
    Q_PROPERTY(bool isPending READ IsPending NOTIFY isPendingChanged FINAL)
    Q_PROPERTY(bool isCodeEntered READ IsCodeEntered NOTIFY isCodeEnteredChanged FINAL)
    Q_PROPERTY(QString statusLabel READ StatusLabel NOTIFY statusLabelChanged FINAL)
    Q_PROPERTY(QString remainingLabel READ RemainingLabel NOTIFY remainingLabelChanged FINAL)
    Q_PROPERTY(QString infoLabel READ InfoLabel NOTIFY infoLabelChanged FINAL)
    Q_PROPERTY(bool hasAgent READ HasAgent NOTIFY hasAgentChanged FINAL)
    Q_PROPERTY(bool isAgentOnline READ IsAgentOnline NOTIFY isAgentOnlineChanged FINAL)
    Q_PROPERTY(bool isRestarting READ IsRestarting NOTIFY isRestartingChanged FINAL)
    Q_PROPERTY(bool isLinuxAgent READ IsLinuxAgent NOTIFY isLinuxAgentChanged FINAL)
    Q_PROPERTY(QString agentLabel READ AgentLabel NOTIFY agentLabelChanged FINAL)
    Q_PROPERTY(QString agentPresenceLabel READ AgentPresenceLabel NOTIFY agentPresenceLabelChanged FINAL)
    Q_PROPERTY(QString userLabel READ UserLabel NOTIFY userLabelChanged FINAL)
    Q_PROPERTY(QString machineName READ MachineName NOTIFY machineNameChanged FINAL)
    Q_PROPERTY(QString machineLabel READ MachineLabel NOTIFY machineLabelChanged FINAL)
    Q_PROPERTY(
        QString operatingSystemLabel READ OperatingSystemLabel NOTIFY operatingSystemLabelChanged FINAL)
    Q_PROPERTY(bool hasMachine READ HasMachine NOTIFY hasMachineChanged FINAL)
    Q_PROPERTY(QString titleLabel READ TitleLabel NOTIFY titleLabelChanged FINAL)
    Q_PROPERTY(bool isConnecting READ IsConnecting NOTIFY isConnectingChanged FINAL)
    Q_PROPERTY(QString control READ Control NOTIFY controlChanged FINAL)
    Q_PROPERTY(QString elevation READ Elevation NOTIFY elevationChanged FINAL)
    Q_PROPERTY(QString elevationMode READ ElevationMode NOTIFY elevationModeChanged FINAL)
    Q_PROPERTY(QString addressLabel READ AddressLabel NOTIFY addressLabelChanged FINAL)
    Q_PROPERTY(QString addressWarning READ AddressWarning NOTIFY addressWarningChanged FINAL)
    Q_PROPERTY(QString clientCountry READ ClientCountry NOTIFY clientCountryChanged FINAL)
    Q_PROPERTY(
        bool isClientLocationHidden READ IsClientLocationHidden NOTIFY isClientLocationHiddenChanged FINAL)
    Q_PROPERTY(QString clientLocationLabel READ ClientLocationLabel NOTIFY clientLocationLabelChanged FINAL)
    Q_PROPERTY(QString pillLabel READ PillLabel NOTIFY pillLabelChanged FINAL)
    Q_PROPERTY(bool isPillSuccess READ IsPillSuccess NOTIFY isPillSuccessChanged FINAL)
    Q_PROPERTY(bool isPillInfo READ IsPillInfo NOTIFY isPillInfoChanged FINAL)
    Q_PROPERTY(bool isPillWarning READ IsPillWarning NOTIFY isPillWarningChanged FINAL)
    Q_PROPERTY(QString notesDraft READ NotesDraft WRITE SetNotesDraft NOTIFY notesDraftChanged FINAL)
    Q_PROPERTY(bool isSavingNotes READ IsSavingNotes NOTIFY isSavingNotesChanged FINAL)
    Q_PROPERTY(QString notesStatus READ NotesStatus NOTIFY notesStatusChanged FINAL)
    Q_PROPERTY(QString guestName READ GuestName NOTIFY guestNameChanged FINAL)
    Q_PROPERTY(QString leavingGuestName READ LeavingGuestName NOTIFY leavingGuestNameChanged FINAL)
    Q_PROPERTY(QString invitedBy READ InvitedBy NOTIFY invitedByChanged FINAL)
    Q_PROPERTY(QString transferPendingTo READ TransferPendingTo NOTIFY transferPendingToChanged FINAL)
    Q_PROPERTY(bool isInvitationPending READ IsInvitationPending NOTIFY isInvitationPendingChanged FINAL)
    Q_PROPERTY(QString transferStatus READ TransferStatus NOTIFY transferStatusChanged FINAL)
    Q_PROPERTY(bool isLoadingColleagues READ IsLoadingColleagues NOTIFY isLoadingColleaguesChanged FINAL)
    Q_PROPERTY(bool isBusy READ IsBusy NOTIFY isBusyChanged FINAL)
    Q_PROPERTY(bool matchesSearch READ MatchesSearch NOTIFY matchesSearchChanged FINAL)
    Q_PROPERTY(bool isCodeTitle READ IsCodeTitle NOTIFY isCodeTitleChanged FINAL)
    Q_PROPERTY(QString tileIcon READ TileIcon NOTIFY tileIconChanged FINAL)
    Q_PROPERTY(bool canRequestControl READ CanRequestControl NOTIFY canRequestControlChanged FINAL)
    Q_PROPERTY(bool isAwaitingControl READ IsAwaitingControl NOTIFY isAwaitingControlChanged FINAL)
    Q_PROPERTY(bool isScreenAllowed READ IsScreenAllowed NOTIFY isScreenAllowedChanged FINAL)
    Q_PROPERTY(QString elevationLabel READ ElevationLabel NOTIFY elevationLabelChanged FINAL)
    Q_PROPERTY(QString elevationChipLabel READ ElevationChipLabel NOTIFY elevationChipLabelChanged FINAL)
    Q_PROPERTY(bool hasElevationChip READ HasElevationChip NOTIFY hasElevationChipChanged FINAL)
    Q_PROPERTY(bool isElevationWarning READ IsElevationWarning NOTIFY isElevationWarningChanged FINAL)
    Q_PROPERTY(bool canRequestAdmin READ CanRequestAdmin NOTIFY canRequestAdminChanged FINAL)
    Q_PROPERTY(bool canRequestPermanent READ CanRequestPermanent NOTIFY canRequestPermanentChanged FINAL)
    Q_PROPERTY(
        bool canUpgradeToPermanent READ CanUpgradeToPermanent NOTIFY canUpgradeToPermanentChanged FINAL)
    Q_PROPERTY(bool hasAddressWarning READ HasAddressWarning NOTIFY hasAddressWarningChanged FINAL)
    Q_PROPERTY(bool hasClientLocation READ HasClientLocation NOTIFY hasClientLocationChanged FINAL)
    Q_PROPERTY(bool hasNotesStatus READ HasNotesStatus NOTIFY hasNotesStatusChanged FINAL)
    Q_PROPERTY(bool showsNotes READ ShowsNotes NOTIFY showsNotesChanged FINAL)
    Q_PROPERTY(bool isGuest READ IsGuest NOTIFY isGuestChanged FINAL)
    Q_PROPERTY(bool isGuestLeaving READ IsGuestLeaving NOTIFY isGuestLeavingChanged FINAL)
    Q_PROPERTY(bool hasHostGuest READ HasHostGuest NOTIFY hasHostGuestChanged FINAL)
    Q_PROPERTY(QString guestChipLabel READ GuestChipLabel NOTIFY guestChipLabelChanged FINAL)
    Q_PROPERTY(QString guestSectionText READ GuestSectionText NOTIFY guestSectionTextChanged FINAL)
    Q_PROPERTY(QString guestLeavingLabel READ GuestLeavingLabel NOTIFY guestLeavingLabelChanged FINAL)
    Q_PROPERTY(QString guestLeavingHint READ GuestLeavingHint NOTIFY guestLeavingHintChanged FINAL)
    Q_PROPERTY(QString invitedByLabel READ InvitedByLabel NOTIFY invitedByLabelChanged FINAL)
    Q_PROPERTY(QString guestHint READ GuestHint NOTIFY guestHintChanged FINAL)
    Q_PROPERTY(bool isTransferPending READ IsTransferPending NOTIFY isTransferPendingChanged FINAL)
    Q_PROPERTY(
        QString transferPendingLabel READ TransferPendingLabel NOTIFY transferPendingLabelChanged FINAL)
    Q_PROPERTY(bool hasTransferStatus READ HasTransferStatus NOTIFY hasTransferStatusChanged FINAL)
    Q_PROPERTY(bool canTransfer READ CanTransfer NOTIFY canTransferChanged FINAL)
    Q_PROPERTY(bool showsColleagues READ ShowsColleagues NOTIFY showsColleaguesChanged FINAL)
    Q_PROPERTY(bool hasNoColleague READ HasNoColleague NOTIFY hasNoColleagueChanged FINAL)
    Q_PROPERTY(Tarnivex::Workspace::ObjectListModel* colleagues READ Colleagues CONSTANT FINAL)
    Q_PROPERTY(QString noticeName READ NoticeName NOTIFY noticeNameChanged FINAL)
    Q_PROPERTY(QString searchKey READ SearchKey NOTIFY searchKeyChanged FINAL)
    Q_PROPERTY(QString closeLabel READ CloseLabel NOTIFY closeLabelChanged FINAL)
public:
    // The pill's look: neutral when none of the three flags is set.
    enum class PillKind { Neutral, Success, Info, Warning };
    struct PillState {
        QString Label;
        PillKind Kind = PillKind::Neutral;
    };

    static constexpr std::int64_t ConnectingSlowAfterMs = 30'000;
    // The longest notes the technician can type.
    static constexpr qsizetype MaxNotesLength = 4000;

    // `chat` is the request's chat (never null); the clock is the monotonic one of the countdowns.
    SupportRequestItemViewModel(const Contracts::SupportRequestDto& record, std::unique_ptr<SupportChat> chat,
                                Core::TimeSource& time, QObject* parent = nullptr);
    ~SupportRequestItemViewModel() override;

    const QUuid& Id() const { return id_; }
    const Contracts::DateTimeOffset& CreatedAt() const { return createdAt_; }
    const QString& CodeLabel() const { return codeLabel_; }
    bool IsDeviceSession() const { return isDeviceSession_; }
    SupportChat& Chat() const { return *chat_; }
    QObject* ChatViewModel() const;
    // The chat session behind the request's chat; null when the chat has none (a test's plain chat).
    ChatSessionViewModel* ChatSession() const;
    Core::Confirmation* CloseConfirmation() const { return closeConfirmation_; }

    bool IsPending() const { return isPending_; }
    void SetIsPending(bool value);
    bool IsCodeEntered() const { return isCodeEntered_; }
    void SetIsCodeEntered(bool value);
    const QString& StatusLabel() const { return statusLabel_; }
    void SetStatusLabel(const QString& value);
    const QString& RemainingLabel() const { return remainingLabel_; }
    void SetRemainingLabel(const QString& value);
    const QString& InfoLabel() const { return infoLabel_; }
    void SetInfoLabel(const QString& value);
    bool HasAgent() const { return hasAgent_; }
    void SetHasAgent(bool value);
    bool IsAgentOnline() const { return isAgentOnline_; }
    void SetIsAgentOnline(bool value);
    bool IsRestarting() const { return isRestarting_; }
    void SetIsRestarting(bool value);
    bool IsLinuxAgent() const { return isLinuxAgent_; }
    void SetIsLinuxAgent(bool value);
    const QString& AgentLabel() const { return agentLabel_; }
    void SetAgentLabel(const QString& value);
    const QString& AgentPresenceLabel() const { return agentPresenceLabel_; }
    void SetAgentPresenceLabel(const QString& value);
    const QString& UserLabel() const { return userLabel_; }
    void SetUserLabel(const QString& value);
    const QString& MachineName() const { return machineName_; }
    void SetMachineName(const QString& value);
    const QString& MachineLabel() const { return machineLabel_; }
    void SetMachineLabel(const QString& value);
    const QString& OperatingSystemLabel() const { return operatingSystemLabel_; }
    void SetOperatingSystemLabel(const QString& value);
    bool HasMachine() const { return hasMachine_; }
    void SetHasMachine(bool value);
    const QString& TitleLabel() const { return titleLabel_; }
    void SetTitleLabel(const QString& value);
    bool IsConnecting() const { return isConnecting_; }
    void SetIsConnecting(bool value);
    const QString& Control() const { return control_; }
    void SetControl(const QString& value);
    const QString& Elevation() const { return elevation_; }
    void SetElevation(const QString& value);
    const QString& ElevationMode() const { return elevationMode_; }
    void SetElevationMode(const QString& value);
    const QString& AddressLabel() const { return addressLabel_; }
    void SetAddressLabel(const QString& value);
    const QString& AddressWarning() const { return addressWarning_; }
    void SetAddressWarning(const QString& value);
    const QString& ClientCountry() const { return clientCountry_; }
    void SetClientCountry(const QString& value);
    bool IsClientLocationHidden() const { return isClientLocationHidden_; }
    void SetIsClientLocationHidden(bool value);
    const QString& ClientLocationLabel() const { return clientLocationLabel_; }
    void SetClientLocationLabel(const QString& value);
    const QString& PillLabel() const { return pillLabel_; }
    void SetPillLabel(const QString& value);
    bool IsPillSuccess() const { return isPillSuccess_; }
    void SetIsPillSuccess(bool value);
    bool IsPillInfo() const { return isPillInfo_; }
    void SetIsPillInfo(bool value);
    bool IsPillWarning() const { return isPillWarning_; }
    void SetIsPillWarning(bool value);
    const QString& NotesDraft() const { return notesDraft_; }
    void SetNotesDraft(const QString& value);
    // The technician's edit of the notes, cut to what the notes box takes.
    Q_INVOKABLE void editNotesDraft(const QString& text);
    bool IsSavingNotes() const { return isSavingNotes_; }
    void SetIsSavingNotes(bool value);
    const QString& NotesStatus() const { return notesStatus_; }
    void SetNotesStatus(const QString& value);
    const QString& GuestName() const { return guestName_; }
    void SetGuestName(const QString& value);
    const QString& LeavingGuestName() const { return leavingGuestName_; }
    void SetLeavingGuestName(const QString& value);
    const QString& InvitedBy() const { return invitedBy_; }
    void SetInvitedBy(const QString& value);
    const QString& TransferPendingTo() const { return transferPendingTo_; }
    void SetTransferPendingTo(const QString& value);
    bool IsInvitationPending() const { return isInvitationPending_; }
    void SetIsInvitationPending(bool value);
    const QString& TransferStatus() const { return transferStatus_; }
    void SetTransferStatus(const QString& value);
    bool IsLoadingColleagues() const { return isLoadingColleagues_; }
    void SetIsLoadingColleagues(bool value);
    bool IsBusy() const { return isBusy_; }
    void SetIsBusy(bool value);
    bool MatchesSearch() const { return matchesSearch_; }
    void SetMatchesSearch(bool value);
    bool IsCodeTitle() const;
    QString TileIcon() const;
    bool CanRequestControl() const;
    bool IsAwaitingControl() const;
    bool IsScreenAllowed() const;
    QString ElevationLabel() const;
    QString ElevationChipLabel() const;
    bool HasElevationChip() const;
    bool IsElevationWarning() const;
    bool CanRequestAdmin() const;
    bool CanRequestPermanent() const;
    bool CanUpgradeToPermanent() const;
    bool HasAddressWarning() const;
    bool HasClientLocation() const;
    bool HasNotesStatus() const;
    bool ShowsNotes() const;
    bool IsGuest() const;
    bool IsGuestLeaving() const;
    bool HasHostGuest() const;
    QString GuestChipLabel() const;
    QString GuestSectionText() const;
    QString GuestLeavingLabel() const;
    QString GuestLeavingHint() const;
    QString InvitedByLabel() const;
    QString GuestHint() const;
    bool IsTransferPending() const;
    QString TransferPendingLabel() const;
    bool HasTransferStatus() const;
    bool CanTransfer() const;
    bool ShowsColleagues() const;
    bool HasNoColleague() const;
    // The colleagues offered for a hand-over or an invitation (TransferColleagueViewModel), in the team's
    // order; replaced by every load.
    ObjectListModel* Colleagues() const { return colleagues_; }
    void SetColleagues(const std::vector<Contracts::TeamMemberDto>& members,
                       const TransferColleagueViewModel::Operation& pass,
                       const TransferColleagueViewModel::Operation& invite);
    QString NoticeName() const;
    QString SearchKey() const;
    QString CloseLabel() const;

    // Plain state, without notifications.
    const QString& ConnectedInfo() const { return connectedInfo_; }
    std::int64_t ExpiresAtTick() const { return expiresAtTick_; }
    std::int64_t ConnectingSince() const { return connectingSince_; }
    const QString& SavedNotes() const { return savedNotes_; }
    // The panel's bookkeeping; the item never reads them.
    bool OpenScreenWhenAllowed = false;
    std::int64_t Stamp = 0;

    void Update(const Contracts::SupportRequestDto& record);
    // False when the code is pending and its time is up.
    bool Tick();
    // A device session waits for its computer: "Connecting…", then after 30 s "No answer".
    void StartConnecting();
    void NotesWereSaved();

    // The status sentence and the pill of a record; each depends on the record alone.
    static QString Describe(const Contracts::SupportRequestDto& record);
    static PillState Pill(const Contracts::SupportRequestDto& record);
    // "m:ss" of a remaining time (below zero: 0:00), in the invariant culture.
    static QString FormatRemaining(std::int64_t remainingMs);

Q_SIGNALS:
    void isPendingChanged();
    void isCodeEnteredChanged();
    void statusLabelChanged();
    void remainingLabelChanged();
    void infoLabelChanged();
    void hasAgentChanged();
    void isAgentOnlineChanged();
    void isRestartingChanged();
    void isLinuxAgentChanged();
    void agentLabelChanged();
    void agentPresenceLabelChanged();
    void userLabelChanged();
    void machineNameChanged();
    void machineLabelChanged();
    void operatingSystemLabelChanged();
    void hasMachineChanged();
    void titleLabelChanged();
    void isConnectingChanged();
    void controlChanged();
    void elevationChanged();
    void elevationModeChanged();
    void addressLabelChanged();
    void addressWarningChanged();
    void clientCountryChanged();
    void isClientLocationHiddenChanged();
    void clientLocationLabelChanged();
    void pillLabelChanged();
    void isPillSuccessChanged();
    void isPillInfoChanged();
    void isPillWarningChanged();
    void notesDraftChanged();
    void isSavingNotesChanged();
    void notesStatusChanged();
    void guestNameChanged();
    void leavingGuestNameChanged();
    void invitedByChanged();
    void transferPendingToChanged();
    void isInvitationPendingChanged();
    void transferStatusChanged();
    void isLoadingColleaguesChanged();
    void isBusyChanged();
    void matchesSearchChanged();
    void isCodeTitleChanged();
    void tileIconChanged();
    void canRequestControlChanged();
    void isAwaitingControlChanged();
    void isScreenAllowedChanged();
    void elevationLabelChanged();
    void elevationChipLabelChanged();
    void hasElevationChipChanged();
    void isElevationWarningChanged();
    void canRequestAdminChanged();
    void canRequestPermanentChanged();
    void canUpgradeToPermanentChanged();
    void hasAddressWarningChanged();
    void hasClientLocationChanged();
    void hasNotesStatusChanged();
    void showsNotesChanged();
    void isGuestChanged();
    void isGuestLeavingChanged();
    void hasHostGuestChanged();
    void guestChipLabelChanged();
    void guestSectionTextChanged();
    void guestLeavingLabelChanged();
    void guestLeavingHintChanged();
    void invitedByLabelChanged();
    void guestHintChanged();
    void isTransferPendingChanged();
    void transferPendingLabelChanged();
    void hasTransferStatusChanged();
    void canTransferChanged();
    void showsColleaguesChanged();
    void hasNoColleagueChanged();
    void noticeNameChanged();
    void searchKeyChanged();
    void closeLabelChanged();

private:
    void UpdateGuest(const Contracts::SupportRequestDto& record);
    void ShowConnecting();
    void OnTransferAvailabilityChanged();
    void SetPill(const PillState& pill);
    std::int64_t NowMs() const;

    Core::TimeSource& time_;
    QUuid id_;
    Contracts::DateTimeOffset createdAt_;
    QString codeLabel_;
    bool isDeviceSession_ = false;
    std::unique_ptr<SupportChat> chat_;
    Core::Confirmation* closeConfirmation_ = nullptr;
    ObjectListModel* colleagues_ = nullptr;

    QString connectedInfo_;
    std::int64_t expiresAtTick_ = 0;
    std::int64_t connectingSince_ = 0;
    QString savedNotes_;

    bool isPending_ = false;
    bool isCodeEntered_ = false;
    QString statusLabel_;
    QString remainingLabel_;
    QString infoLabel_;
    bool hasAgent_ = false;
    bool isAgentOnline_ = false;
    bool isRestarting_ = false;
    bool isLinuxAgent_ = false;
    QString agentLabel_;
    QString agentPresenceLabel_;
    QString userLabel_ = u"—"_qs;
    QString machineName_;
    QString machineLabel_;
    QString operatingSystemLabel_;
    bool hasMachine_ = false;
    QString titleLabel_;
    bool isConnecting_ = false;
    QString control_;
    QString elevation_;
    QString elevationMode_;
    QString addressLabel_ = u"—"_qs;
    QString addressWarning_;
    QString clientCountry_;
    bool isClientLocationHidden_ = false;
    QString clientLocationLabel_;
    QString pillLabel_;
    bool isPillSuccess_ = false;
    bool isPillInfo_ = false;
    bool isPillWarning_ = false;
    QString notesDraft_;
    bool isSavingNotes_ = false;
    QString notesStatus_;
    QString guestName_;
    QString leavingGuestName_;
    QString invitedBy_;
    QString transferPendingTo_;
    bool isInvitationPending_ = false;
    QString transferStatus_;
    bool isLoadingColleagues_ = false;
    bool isBusy_ = false;
    bool matchesSearch_ = true;
};

} // namespace Tarnivex::Workspace
