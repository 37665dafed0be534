/*
 * Declares the row object that QML binds to for one computer. Its fields fall into two groups:
 * those copied from the server's record by Update, and those derived from them and from the busy
 * flag. Getters only return stored values or combine a few of them, so reading a property is cheap
 * and the work happens when something changes. The edit name, new tab name, wake status, busy flag
 * and filter results are set from outside, apart from the record. The two confirmations, the tab
 * choices and the access editor are child objects of the row.
 */
#pragma once

#include "DeviceAccessEditor.h"
#include "ObjectListModel.h"

#include "contracts/DeviceContracts.h"
#include "core/Confirmation.h"
#include "core/TimeSource.h"

#include <QCollator>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QtQml/qqml.h>

#include <optional>

namespace Tarnivex::Workspace {

// Used here only as pointers, so the full classes are needed just in the source file.
class DeviceTabChoice;
class DeviceTabViewModel;

// One computer row of the device section: its texts, presence, session, update and the state of its
// actions. The section merges the server's records into it; pushes keep updating a busy row.
class DeviceItemViewModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the device section")
    Q_PROPERTY(QString name READ Name NOTIFY nameChanged FINAL)
    Q_PROPERTY(QString editName READ EditName WRITE SetEditName NOTIFY editNameChanged FINAL)
    Q_PROPERTY(QString detailLabel READ DetailLabel NOTIFY detailLabelChanged FINAL)
    Q_PROPERTY(bool isOnline READ IsOnline NOTIFY isOnlineChanged FINAL)
    Q_PROPERTY(QString presenceLabel READ PresenceLabel NOTIFY presenceLabelChanged FINAL)
    Q_PROPERTY(QString presenceTip READ PresenceTip NOTIFY presenceTipChanged FINAL)
    Q_PROPERTY(bool showWake READ ShowWake NOTIFY showWakeChanged FINAL)
    Q_PROPERTY(QString wakeStatus READ WakeStatus NOTIFY wakeStatusChanged FINAL)
    Q_PROPERTY(bool hasWakeStatus READ HasWakeStatus NOTIFY wakeStatusChanged FINAL)
    Q_PROPERTY(QString enrolledLabel READ EnrolledLabel NOTIFY enrolledLabelChanged FINAL)
    Q_PROPERTY(bool canManage READ CanManage NOTIFY canManageChanged FINAL)
    Q_PROPERTY(bool isInSession READ IsInSession NOTIFY sessionChanged FINAL)
    Q_PROPERTY(bool isOwnSession READ IsOwnSession NOTIFY sessionChanged FINAL)
    Q_PROPERTY(bool isOtherSession READ IsOtherSession NOTIFY sessionChanged FINAL)
    Q_PROPERTY(QString sessionLabel READ SessionLabel NOTIFY sessionLabelChanged FINAL)
    Q_PROPERTY(bool canReturnToSession READ CanReturnToSession NOTIFY canReturnToSessionChanged FINAL)
    Q_PROPERTY(bool canTakeOver READ CanTakeOver NOTIFY canTakeOverChanged FINAL)
    Q_PROPERTY(QString takeOverLabel READ TakeOverLabel NOTIFY takeOverLabelChanged FINAL)
    Q_PROPERTY(bool canConnect READ CanConnect NOTIFY canConnectChanged FINAL)
    Q_PROPERTY(bool showConnect READ ShowConnect NOTIFY showConnectChanged FINAL)
    Q_PROPERTY(QString connectLabel READ ConnectLabel NOTIFY connectLabelChanged FINAL)
    Q_PROPERTY(bool isUpdateFailed READ IsUpdateFailed NOTIFY updateChanged FINAL)
    Q_PROPERTY(bool canUpdateNow READ CanUpdateNow NOTIFY canUpdateNowChanged FINAL)
    Q_PROPERTY(QString updateLabel READ UpdateLabel NOTIFY updateLabelChanged FINAL)
    Q_PROPERTY(QString updateChipLabel READ UpdateChipLabel NOTIFY updateChipLabelChanged FINAL)
    Q_PROPERTY(bool hasUpdateChip READ HasUpdateChip NOTIFY updateChipLabelChanged FINAL)
    Q_PROPERTY(bool isBusy READ IsBusy NOTIFY isBusyChanged FINAL)
    Q_PROPERTY(QString revokeLabel READ RevokeLabel NOTIFY revokeLabelChanged FINAL)
    Q_PROPERTY(bool isShown READ IsShown NOTIFY isShownChanged FINAL)
    Q_PROPERTY(Tarnivex::Workspace::ObjectListModel* tabChoices READ TabChoices CONSTANT FINAL)
    Q_PROPERTY(bool hasTabChoices READ HasTabChoices NOTIFY hasTabChoicesChanged FINAL)
    Q_PROPERTY(QString newTabName READ NewTabName WRITE SetNewTabName NOTIFY newTabNameChanged FINAL)
    Q_PROPERTY(
        Tarnivex::Core::Confirmation* takeOverConfirmation READ TakeOverConfirmationObject CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Core::Confirmation* revokeConfirmation READ RevokeConfirmationObject CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Workspace::DeviceAccessEditor* accessEditor READ AccessEditor NOTIFY
                   accessEditorChanged FINAL)
public:
    // Runs a full Update, so the row is complete once built. The technician id is not stored,
    // which is why each later Update needs it again to tell an own session from a colleague's.
    DeviceItemViewModel(const Contracts::DeviceDto& device, bool canManage, const QUuid& technicianId,
                        Core::TimeSource& time, QObject* parent = nullptr);
    ~DeviceItemViewModel() override;

    const QUuid& Id() const { return id_; }
    const QString& Name() const { return name_; }
    // The text in the rename box, kept apart from the name so that typing does not change the
    // title. It follows the name again whenever the server sends a different one.
    const QString& EditName() const { return editName_; }
    void SetEditName(const QString& name);
    const QString& DetailLabel() const { return detailLabel_; }
    bool IsOnline() const { return online_; }
    const QString& PresenceLabel() const { return presenceLabel_; }
    const QString& PresenceTip() const { return presenceTip_; }
    // What the record says about the device; ShowWake also requires it to be offline and without a
    // session.
    bool CanWake() const { return canWake_; }
    bool ShowWake() const { return showWake_; }
    const QString& WakeStatus() const { return wakeStatus_; }
    bool HasWakeStatus() const { return !wakeStatus_.isEmpty(); }
    void SetWakeStatus(const QString& status);
    const QString& EnrolledLabel() const { return enrolledLabel_; }
    bool CanManage() const { return canManage_; }
    bool IsInSession() const { return inSession_; }
    // Set only for an own session, so it implies inSession_ after an Update.
    bool IsMine() const { return mine_; }
    bool IsOwnSession() const { return inSession_ && mine_; }
    // Together with IsOwnSession this splits three cases: no session makes both false, and a
    // session makes exactly one of them true.
    bool IsOtherSession() const { return inSession_ && !mine_; }
    const QString& SessionLabel() const { return sessionLabel_; }
    bool CanReturnToSession() const { return canReturn_; }
    bool CanTakeOver() const { return canTakeOver_; }
    QString TakeOverLabel() const;
    bool CanConnect() const { return canConnect_; }
    // Whether the button is visible, while CanConnect tells whether it can be pressed. An online
    // device that is updating shows the button but keeps it disabled.
    bool ShowConnect() const { return showConnect_; }
    const QString& ConnectLabel() const { return connectLabel_; }
    bool IsUpdating() const { return updating_; }
    bool IsUpdateFailed() const { return updateFailed_; }
    // An empty version means no update is on offer. It says nothing about a running or failed
    // update, which have flags of their own.
    bool HasUpdate() const { return !availableVersion_.isEmpty(); }
    bool CanUpdateNow() const { return canUpdateNow_; }
    const QString& UpdateLabel() const { return updateLabel_; }
    const QString& UpdateChipLabel() const { return updateChipLabel_; }
    bool HasUpdateChip() const { return !updateChipLabel_.isEmpty(); }
    bool IsBusy() const { return busy_; }
    // The only way the busy flag changes: Update leaves it alone, so a push in the middle of an
    // operation does not enable the buttons again.
    void SetIsBusy(bool busy);
    QString RevokeLabel() const;
    bool MatchesSearch() const { return matchesSearch_; }
    bool MatchesTab() const { return matchesTab_; }
    // Both results are set together so that isShown changes at most once per filter pass.
    void SetMatches(bool search, bool tab);
    bool IsShown() const { return matchesSearch_ && matchesTab_; }
    // Name, machine name and system joined by spaces, in the case the server sent, so a search
    // that ignores case must do so when comparing. It has no signal: filter again after an Update.
    const QString& SearchText() const { return searchText_; }
    // The name's collation key under the section's collator (one per section, never changed, ignoring case),
    // made again only after the name changed: the list is ordered by it without collating the names at every
    // step. Made from the case-folded name: a key of the C locale's collator would not ignore case.
    const QCollatorSortKey& NameKey(const QCollator& collator) const;
    ObjectListModel* TabChoices() const { return tabChoices_; }
    bool HasTabChoices() const { return hasTabChoices_; }
    const QString& NewTabName() const { return newTabName_; }
    void SetNewTabName(const QString& name);
    DeviceAccessEditor* AccessEditor() const { return accessEditor_; }
    // Replaces (and drops) the previous editor.
    void SetAccessEditor(DeviceAccessEditor* editor);

    // References for C++ callers; the pointer versions below give QML the same objects.
    Core::Confirmation& TakeOverConfirmation() { return *takeOver_; }
    Core::Confirmation& RevokeConfirmation() { return *revoke_; }
    Core::Confirmation* TakeOverConfirmationObject() const { return takeOver_; }
    Core::Confirmation* RevokeConfirmationObject() const { return revoke_; }

    // Signals go out one by one while the fields are being written, and derived values come last.
    // A slot that needs several values should wait for the signal of the derived one.
    void Update(const Contracts::DeviceDto& device, bool canManage, const QUuid& technicianId);
    // Reads only the stored record and the clock, so it can be called at any time without new data
    // from the server.
    void RefreshPresence();
    // One choice per own tab, in tab order; a change of a box calls `file`.
    void SetTabs(const QList<DeviceTabViewModel*>& tabs,
                 const std::function<QCoro::Task<>(DeviceTabChoice*, bool)>& file);

Q_SIGNALS:
    void nameChanged();
    void editNameChanged();
    void detailLabelChanged();
    void isOnlineChanged();
    void presenceLabelChanged();
    void presenceTipChanged();
    void showWakeChanged();
    void wakeStatusChanged();
    void enrolledLabelChanged();
    void canManageChanged();
    // Stands for all three session flags; the label has its own signal because a technician's name
    // can change while the flags stay the same.
    void sessionChanged();
    void sessionLabelChanged();
    void canReturnToSessionChanged();
    void canTakeOverChanged();
    void takeOverLabelChanged();
    void canConnectChanged();
    void showConnectChanged();
    void connectLabelChanged();
    // Covers the failed flag. The texts and canUpdateNow have their own signals, emitted later
    // from Derive.
    void updateChanged();
    void canUpdateNowChanged();
    void updateLabelChanged();
    void updateChipLabelChanged();
    void isBusyChanged();
    void revokeLabelChanged();
    void isShownChanged();
    void hasTabChoicesChanged();
    void newTabNameChanged();
    void accessEditorChanged();

private:
    // The values that read other values: run after every change of what they read.
    void Derive();

    // Held by reference, so the time source must outlive the row.
    Core::TimeSource& time_;
    // Set in the constructor and never changed: Update does not compare ids, so the caller must
    // pass the record of this same device.
    QUuid id_;
    QString name_;
    QString editName_;
    QString detailLabel_;
    bool online_ = false;
    // Empty when the server has no last contact for the device; the presence text then says
    // offline without a time.
    std::optional<Contracts::DateTimeOffset> lastSeen_;
    QString presenceLabel_;
    QString presenceTip_;
    bool canWake_ = false;
    bool showWake_ = false;
    QString wakeStatus_;
    QString enrolledLabel_;
    bool canManage_ = false;
    bool inSession_ = false;
    bool mine_ = false;
    QString sessionLabel_;
    bool canReturn_ = false;
    bool canTakeOver_ = false;
    bool canConnect_ = false;
    bool showConnect_ = false;
    QString connectLabel_;
    bool updating_ = false;
    bool updateFailed_ = false;
    QString availableVersion_;
    // Has no getter or signal: it reaches QML only inside updateLabel_, so a new reason shows once
    // Derive has run.
    QString updateReason_;
    bool canUpdateNow_ = false;
    QString updateLabel_;
    QString updateChipLabel_;
    bool busy_ = false;
    // Both filters start as passed, so a new row is visible until SetMatches says otherwise.
    bool matchesSearch_ = true;
    bool matchesTab_ = true;
    QString searchText_;
    // Mutable because NameKey is const yet fills it on first use. Anything new that changes name_
    // must reset it, or the row keeps its old place in the order.
    mutable std::optional<QCollatorSortKey> nameKey_;
    bool hasTabChoices_ = false;
    QString newTabName_;
    // Turns null by itself if the editor is destroyed elsewhere, so SetAccessEditor never calls
    // deleteLater on a dead object.
    QPointer<DeviceAccessEditor> accessEditor_;
    // Created in the constructor with this row as parent, so Qt deletes these three with it and
    // the pointers stay valid for the row's life, as the CONSTANT properties need.
    Core::Confirmation* takeOver_;
    Core::Confirmation* revoke_;
    ObjectListModel* tabChoices_;
};

} // namespace Tarnivex::Workspace
