#pragma once

#include "core/Confirmation.h"
#include "core/TimeSource.h"

#include "core/Errors.h"

#include "contracts/DateTimeOffset.h"
#include "contracts/SupportContracts.h"
#include "contracts/TransferTeamContracts.h"

#include "SupportRequestParts.h"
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
    Q_PROPERTY(bool isDeviceSession READ IsDeviceSession CONSTANT FINAL)
    Q_MOC_INCLUDE("workspace/chat/ChatSessionViewModel.h")
    Q_PROPERTY(Tarnivex::Workspace::ChatSessionViewModel* chat READ ChatSession CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Core::Confirmation* closeConfirmation READ CloseConfirmation CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Workspace::SupportRequestAgent* agent READ AgentPart CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Workspace::SupportRequestElevation* elevation READ ElevationPart CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Workspace::SupportRequestGuests* guests READ Guests CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Workspace::SupportRequestNotes* notes READ Notes CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Workspace::SupportRequestPill* pill READ PillPart CONSTANT FINAL)
    Q_PROPERTY(QString statusLabel READ StatusLabel NOTIFY statusLabelChanged FINAL)
    Q_PROPERTY(QString infoLabel READ InfoLabel NOTIFY infoLabelChanged FINAL)
    Q_PROPERTY(QString titleLabel READ TitleLabel NOTIFY titleLabelChanged FINAL)
    Q_PROPERTY(bool hasMachine READ HasMachine NOTIFY hasMachineChanged FINAL)
    Q_PROPERTY(bool isCodeTitle READ IsCodeTitle NOTIFY isCodeTitleChanged FINAL)
    Q_PROPERTY(QString tileIcon READ TileIcon NOTIFY tileIconChanged FINAL)
    Q_PROPERTY(bool canRequestControl READ CanRequestControl NOTIFY canRequestControlChanged FINAL)
    Q_PROPERTY(bool isAwaitingControl READ IsAwaitingControl NOTIFY isAwaitingControlChanged FINAL)
    Q_PROPERTY(bool isScreenAllowed READ IsScreenAllowed NOTIFY isScreenAllowedChanged FINAL)
    Q_PROPERTY(bool isBusy READ IsBusy NOTIFY isBusyChanged FINAL)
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
    const SupportRequestAgent& Agent() const { return *agent_; }
    SupportRequestAgent* AgentPart() const { return agent_; }
    const SupportRequestElevation& ElevationState() const { return *elevationPart_; }
    SupportRequestElevation* ElevationPart() const { return elevationPart_; }
    SupportRequestGuests* Guests() const { return guests_; }
    SupportRequestNotes* Notes() const { return notes_; }
    const SupportRequestPill& PillShown() const { return *pill_; }
    SupportRequestPill* PillPart() const { return pill_; }

    // What the card shows.
    const QString& StatusLabel() const { return statusLabel_; }
    const QString& InfoLabel() const { return infoLabel_; }
    const QString& TitleLabel() const { return titleLabel_; }
    bool HasMachine() const { return hasMachine_; }
    bool IsCodeTitle() const { return isCodeTitle_; }
    const QString& TileIcon() const { return tileIcon_; }
    bool CanRequestControl() const { return canRequestControl_; }
    bool IsAwaitingControl() const { return isAwaitingControl_; }
    bool IsScreenAllowed() const { return isScreenAllowed_; }
    bool IsBusy() const { return busy_; }
    const QString& CloseLabel() const { return closeLabel_; }

    // The request's state as the server and the actions left it, read by the panel and its actions.
    bool IsPending() const { return pending_; }
    bool IsCodeEntered() const { return codeEntered_; }
    bool HasAgent() const { return hasAgent_; }
    bool IsAgentOnline() const { return agentOnline_; }
    bool IsRestarting() const { return restarting_; }
    bool IsLinuxAgent() const { return linuxAgent_; }
    bool IsConnecting() const { return connecting_; }
    const QString& Control() const { return control_; }
    const QString& Elevation() const { return elevation_; }
    const QString& ElevationMode() const { return elevationMode_; }
    const QString& AgentLabel() const { return agentLabel_; }
    const QString& AgentPresenceLabel() const { return presenceLabel_; }
    const QString& UserLabel() const { return userLabel_; }
    const QString& MachineName() const { return machineName_; }
    const QString& MachineLabel() const { return machineLabel_; }
    const QString& OperatingSystemLabel() const { return operatingSystemLabel_; }
    const QString& AddressLabel() const { return addressLabel_; }
    const QString& RemainingLabel() const { return remainingLabel_; }
    // The server's "text or none": null when absent.
    const QString& GuestName() const { return guestName_; }
    const QString& LeavingGuestName() const { return leavingGuestName_; }
    const QString& InvitedBy() const { return invitedBy_; }
    bool IsGuest() const { return guests_->IsGuest(); }
    bool CanTransfer() const { return guests_->CanTransfer(); }
    const QString& TransferPendingTo() const { return transferPendingTo_; }
    bool IsInvitationPending() const { return invitationPending_; }
    const QString& TransferPendingLabel() const { return guests_->TransferPendingLabel(); }
    const QString& TransferStatus() const { return transferStatus_; }
    bool IsLoadingColleagues() const { return loadingColleagues_; }
    bool CanUpgradeToPermanent() const { return elevationPart_->CanUpgradeToPermanent(); }
    const QString& NotesDraft() const { return notesDraft_; }
    const QString& NotesStatus() const { return notesStatus_; }
    bool IsSavingNotes() const { return savingNotes_; }
    ObjectListModel* Colleagues() const { return colleagues_; }
    // The name the actions use in their notices: the machine's, else "code …".
    QString NoticeName() const;
    // The text the search box is matched against: the code with and without its blanks, machine, user and
    // address.
    QString SearchKey() const;

    // Plain state.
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
    // The technician's edit of the notes, cut to what the notes box takes.
    Q_INVOKABLE void editNotesDraft(const QString& text);

    // The status sentence and the pill of a record; each depends on the record alone.
    static QString Describe(const Contracts::SupportRequestDto& record);
    static PillState Pill(const Contracts::SupportRequestDto& record);
    // "m:ss" of a remaining time (below zero: 0:00), in the invariant culture.
    static QString FormatRemaining(std::int64_t remainingMs);

Q_SIGNALS:
    void statusLabelChanged();
    void infoLabelChanged();
    void titleLabelChanged();
    void hasMachineChanged();
    void isCodeTitleChanged();
    void tileIconChanged();
    void canRequestControlChanged();
    void isAwaitingControlChanged();
    void isScreenAllowedChanged();
    void isBusyChanged();
    void closeLabelChanged();

private:
    // The actions of the panel write what they start and what they learn; nothing else does.
    friend class SupportPanelViewModel;
    friend class TransferDesk;
    friend class SupportRequestItemWriter;

    void SetIsBusy(bool value);
    void SetIsSavingNotes(bool value);
    void SetNotesStatus(const QString& value);
    void SetNotesDraft(const QString& value);
    void SetTransferPendingTo(const QString& value);
    void SetIsInvitationPending(bool value);
    void SetTransferStatus(const QString& value);
    void SetIsLoadingColleagues(bool value);
    void SetColleagues(const std::vector<Contracts::TeamMemberDto>& members,
                       const TransferColleagueViewModel::Operation& pass,
                       const TransferColleagueViewModel::Operation& invite);

    // Computes every shown value from the state above and notifies those that changed: the one place
    // where what the card shows is decided.
    void Derive();
    std::int64_t NowMs() const;

    Core::TimeSource& time_;
    QUuid id_;
    Contracts::DateTimeOffset createdAt_;
    QString codeLabel_;
    bool isDeviceSession_ = false;
    std::unique_ptr<SupportChat> chat_;
    Core::Confirmation* closeConfirmation_ = nullptr;
    ObjectListModel* colleagues_ = nullptr;
    SupportRequestAgent* agent_ = nullptr;
    SupportRequestElevation* elevationPart_ = nullptr;
    SupportRequestGuests* guests_ = nullptr;
    SupportRequestNotes* notes_ = nullptr;
    SupportRequestPill* pill_ = nullptr;

    // From the server's records.
    bool pending_ = false;
    bool codeEntered_ = false;
    bool hasAgent_ = false;
    bool agentOnline_ = false;
    bool restarting_ = false;
    bool linuxAgent_ = false;
    bool hasRecordMachine_ = false;
    QString control_;
    QString elevation_;
    QString elevationMode_;
    QString agentLabel_;
    QString recordPresence_;
    QString userLabel_ = u"—"_qs;
    QString machineName_;
    QString machineLabel_;
    QString operatingSystemLabel_;
    QString addressLabel_ = u"—"_qs;
    QString addressWarning_;
    QString clientCountry_;
    bool locationHidden_ = false;
    QString locationLabel_;
    QString guestName_;
    QString leavingGuestName_;
    QString invitedBy_;
    QString described_;
    PillState recordPill_;
    QString connectedInfo_;
    QString savedNotes_;
    std::int64_t expiresAtTick_ = 0;
    // The connecting display of a device session.
    bool connecting_ = false;
    std::int64_t connectingSince_ = 0;
    // From the actions.
    bool busy_ = false;
    bool savingNotes_ = false;
    QString notesDraft_;
    QString notesStatus_;
    QString transferPendingTo_;
    bool invitationPending_ = false;
    QString transferStatus_;
    bool loadingColleagues_ = false;

    // Derived, as last announced.
    QString statusLabel_;
    QString presenceLabel_;
    QString remainingLabel_;
    QString infoLabel_;
    QString titleLabel_;
    bool hasMachine_ = false;
    bool isCodeTitle_ = true;
    QString tileIcon_ = u"cle"_qs;
    bool canRequestControl_ = false;
    bool isAwaitingControl_ = false;
    bool isScreenAllowed_ = false;
    QString closeLabel_;
};

} // namespace Tarnivex::Workspace
