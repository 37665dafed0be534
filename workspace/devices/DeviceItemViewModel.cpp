/*
 * Turns a server record into the texts and button states of one row. Update copies the record into
 * the plain fields and then calls Derive, which works out the values that depend on several of
 * them; SetIsBusy calls Derive too, since most actions are blocked while the row is busy. Nearly
 * all writes go through Assign, so a push that changes nothing causes no signals. RefreshPresence
 * stands apart because its text depends on the clock as well as on the record.
 */
#include "DeviceItemViewModel.h"

#include "DeviceAccessEditor.h"
#include "DeviceTabChoice.h"
#include "DeviceTabViewModel.h"

#include "workspace/devices/DevicePresence.h"
#include "workspace/devices/DeviceSessionActions.h"

#include "localization/CodedText.h"
#include "localization/DevicesTexts.h"
#include "localization/ReceivedTexts.h"

namespace Tarnivex::Workspace {

using Contracts::DateTimeOffset;
using Localization::DevicesTexts;

namespace {

// Writes the field before emitting, so a slot that reads the getter sees the new value. An equal
// value emits nothing, which keeps repeated pushes from waking QML bindings.
template <class Owner, class T> void Assign(Owner* owner, T& field, const T& value, void (Owner::*changed)())
{
    if (field == value)
        return;
    field = value;
    Q_EMIT(owner->*changed)();
}

// Falls back to the unknown reason twice: when the record carries neither text nor code, and when
// rendering what it carries gives an empty text.
QString UpdateReason(const Contracts::DeviceDto& device)
{
    if (device.UpdateDetail().isEmpty() && device.UpdateDetailCode().isEmpty())
        return DevicesTexts::UnknownReason();
    // Stays empty when the record has no argument list, so that "no arguments" and "an empty list"
    // reach the renderer as different things.
    std::optional<QStringList> args;
    if (device.UpdateDetailArgs())
        args = QStringList(device.UpdateDetailArgs()->begin(), device.UpdateDetailArgs()->end());
    const QString rendered = Localization::ReceivedTexts::Render(
        Localization::CodedText(device.UpdateDetailCode(), device.UpdateDetail(), std::move(args)));
    return rendered.isEmpty() ? DevicesTexts::UnknownReason() : rendered;
}

} // namespace

DeviceItemViewModel::DeviceItemViewModel(const Contracts::DeviceDto& device, bool canManage,
                                         const QUuid& technicianId, Core::TimeSource& time, QObject* parent)
    : QObject(parent), time_(time), id_(device.Id()), takeOver_(new Core::Confirmation(time, this)),
      revoke_(new Core::Confirmation(time, this)), tabChoices_(new ObjectListModel(this))
{
    // The two labels are computed from the armed state on each read, so QML learns of a new label
    // only through these connections.
    connect(takeOver_, &Core::Confirmation::isArmedChanged, this, &DeviceItemViewModel::takeOverLabelChanged);
    connect(revoke_, &Core::Confirmation::isArmedChanged, this, &DeviceItemViewModel::revokeLabelChanged);
    // Must come after the confirmations exist, because Update may disarm takeOver_.
    Update(device, canManage, technicianId);
    SetEditName(name_);
}

DeviceItemViewModel::~DeviceItemViewModel() = default;

void DeviceItemViewModel::SetEditName(const QString& name)
{
    Assign(this, editName_, name, &DeviceItemViewModel::editNameChanged);
}

void DeviceItemViewModel::SetWakeStatus(const QString& status)
{
    Assign(this, wakeStatus_, status, &DeviceItemViewModel::wakeStatusChanged);
}

void DeviceItemViewModel::SetIsBusy(bool busy)
{
    Assign(this, busy_, busy, &DeviceItemViewModel::isBusyChanged);
    Derive();
}

void DeviceItemViewModel::SetNewTabName(const QString& name)
{
    Assign(this, newTabName_, name, &DeviceItemViewModel::newTabNameChanged);
}

// Takes ownership of the new editor; null just removes the current one. The same pointer returns
// early, as otherwise the editor in use would be deleted. The old editor goes last and through
// deleteLater, so bindings have moved to the new value before it is destroyed.
void DeviceItemViewModel::SetAccessEditor(DeviceAccessEditor* editor)
{
    if (accessEditor_ == editor)
        return;
    DeviceAccessEditor* previous = accessEditor_;
    if (editor)
        editor->setParent(this);
    accessEditor_ = editor;
    Q_EMIT accessEditorChanged();
    if (previous)
        previous->deleteLater();
}

void DeviceItemViewModel::SetMatches(bool search, bool tab)
{
    // Only the combined result is signalled. Going from search yes, tab no to search no, tab no
    // leaves the row hidden, so nothing is emitted.
    const bool shown = IsShown();
    matchesSearch_ = search;
    matchesTab_ = tab;
    if (shown != IsShown())
        Q_EMIT isShownChanged();
}

QString DeviceItemViewModel::TakeOverLabel() const
{
    return takeOver_->IsArmed() ? DevicesTexts::ConfirmTakeOver() : DevicesTexts::TakeOver();
}

QString DeviceItemViewModel::RevokeLabel() const
{
    return revoke_->IsArmed() ? DevicesTexts::ConfirmRevoke() : DevicesTexts::RevokeAccess();
}

void DeviceItemViewModel::Update(const Contracts::DeviceDto& device, bool canManage,
                                 const QUuid& technicianId)
{
    const QString previousName = name_;
    Assign(this, name_, device.Name(), &DeviceItemViewModel::nameChanged);
    // Only a real rename overwrites the edit box, so a push with the same name leaves half-typed
    // text alone. The sort key belongs to the old name and is dropped with it.
    if (name_ != previousName) {
        SetEditName(name_);
        nameKey_.reset();
    }

    // The machine name is left out when it would repeat the title. A device named Reception on
    // machine PC-7 with Windows gives "PC-7 · Windows"; one named PC-7 gives just "Windows".
    QString detail = device.Name() == device.MachineName()
                         ? device.OperatingSystem()
                         : device.MachineName() + u" · "_qs + device.OperatingSystem();
    if (!device.AgentVersion().isEmpty())
        detail += u" · "_qs + DevicesTexts::AgentVersion(device.AgentVersion());
    Assign(this, detailLabel_, detail, &DeviceItemViewModel::detailLabelChanged);

    Assign(this, online_, device.IsOnline(), &DeviceItemViewModel::isOnlineChanged);
    // Assigned without a signal because it is not a property: QML sees it through showWake_, which
    // Derive works out below.
    canWake_ = device.CanWake();
    // A wake message has no meaning once the computer is online. This needs online_ to hold the
    // new value already.
    if (online_)
        SetWakeStatus({});

    lastSeen_ = device.LastSeenAt();
    RefreshPresence();

    const QString enrolledOn = DevicePresence::ShortDate(device.EnrolledAt());
    Assign(this, enrolledLabel_, DevicesTexts::EnrolledBy(enrolledOn, device.EnrolledByName()),
           &DeviceItemViewModel::enrolledLabelChanged);

    const DeviceSessionAction kind = DeviceSessionActions::For(&device, technicianId);
    const bool inSession = kind != DeviceSessionAction::None;
    const bool mine = kind == DeviceSessionAction::OwnSession;
    // Three properties share this signal, so both fields are written before it is emitted and no
    // slot sees a mixed pair.
    if (inSession != inSession_ || mine != mine_) {
        inSession_ = inSession;
        mine_ = mine;
        Q_EMIT sessionChanged();
    }
    // An armed Take over never survives the end of the colleague's session.
    if (kind != DeviceSessionAction::OtherSession)
        takeOver_->Disarm();
    // Also filled when there is no session: without a technician name it then holds the "in
    // progress" text, so isInSession has to decide whether it is shown.
    const QString session = mine_ ? DevicesTexts::OwnSession()
                            : !device.ActiveTechnicianName().isEmpty()
                                ? DevicesTexts::SessionOf(device.ActiveTechnicianName())
                                : DevicesTexts::SessionInProgress();
    Assign(this, sessionLabel_, session, &DeviceItemViewModel::sessionLabelChanged);

    Assign(this, canManage_, canManage, &DeviceItemViewModel::canManageChanged);

    // Any status other than these two, an empty one included, counts as neither updating nor
    // failed.
    const bool updating = device.UpdateStatus() == u"installing";
    const bool failed = device.UpdateStatus() == u"failed";
    if (updating != updating_ || failed != updateFailed_ || availableVersion_ != device.AvailableVersion()) {
        updating_ = updating;
        updateFailed_ = failed;
        availableVersion_ = device.AvailableVersion();
        Q_EMIT updateChanged();
    }
    updateReason_ = UpdateReason(device);
    searchText_ = device.Name() + u' ' + device.MachineName() + u' ' + device.OperatingSystem();
    // Comes last because it reads the online, session, wake and update fields set above,
    // updateReason_ included.
    Derive();
}

// Order matters: showWake_ is set before showConnect_ reads it, and canUpdateNow_ before the
// update text does. An offline device without a session shows Wake if it can be woken; if not, it
// shows a Connect button labelled offline, with canConnect_ false.
void DeviceItemViewModel::Derive()
{
    Assign(this, showWake_, !inSession_ && !online_ && canWake_, &DeviceItemViewModel::showWakeChanged);
    // Does not ask for online_, unlike taking over and connecting: one's own session can be
    // returned to while the device shows as offline.
    Assign(this, canReturn_, inSession_ && mine_ && !busy_, &DeviceItemViewModel::canReturnToSessionChanged);
    Assign(this, canTakeOver_, online_ && IsOtherSession() && !busy_,
           &DeviceItemViewModel::canTakeOverChanged);
    Assign(this, canConnect_, online_ && !inSession_ && !busy_ && !updating_,
           &DeviceItemViewModel::canConnectChanged);
    Assign(this, showConnect_, !inSession_ && !showWake_, &DeviceItemViewModel::showConnectChanged);
    Assign(this, connectLabel_,
           updating_ ? DevicesTexts::Updating()
           : online_ ? DevicesTexts::Connect()
                     : DevicesTexts::Offline(),
           &DeviceItemViewModel::connectLabelChanged);
    Assign(this, canUpdateNow_, HasUpdate() && online_ && !inSession_ && !busy_ && !updating_,
           &DeviceItemViewModel::canUpdateNowChanged);

    QString update;
    // The first match wins. A failed update with version 2.4 on offer gives the retry text with
    // reason and version; with no version on offer it gives the reason alone.
    if (updating_)
        update = DevicesTexts::UpdateInstalling();
    else if (updateFailed_ && HasUpdate())
        update = DevicesTexts::UpdateFailedRetry(updateReason_, availableVersion_);
    else if (updateFailed_)
        update = DevicesTexts::UpdateFailed(updateReason_);
    else if (HasUpdate())
        update = canUpdateNow_ ? DevicesTexts::UpdateAvailableNow(availableVersion_)
                               : DevicesTexts::UpdateAvailableLater(availableVersion_);
    Assign(this, updateLabel_, update, &DeviceItemViewModel::updateLabelChanged);

    const QString chip = updating_       ? DevicesTexts::Updating()
                         : updateFailed_ ? DevicesTexts::UpdateChipFailed()
                         : HasUpdate()   ? DevicesTexts::UpdateChip(availableVersion_)
                                         : QString();
    Assign(this, updateChipLabel_, chip, &DeviceItemViewModel::updateChipLabelChanged);
}

// The collator is used only when no key is stored; later calls return the stored key whatever
// collator they pass. The reference is good until the next rename.
const QCollatorSortKey& DeviceItemViewModel::NameKey(const QCollator& collator) const
{
    if (!nameKey_)
        nameKey_.emplace(collator.sortKey(name_.toCaseFolded()));
    return *nameKey_;
}

// The offline text is relative to the current time, so it ages without any new record and has to
// be refreshed by a caller now and then. The exact time goes into the tip, which stays empty when
// the device is online or was never seen.
void DeviceItemViewModel::RefreshPresence()
{
    QString label;
    QString tip;
    if (online_) {
        label = DevicesTexts::Online();
    } else if (lastSeen_) {
        const DateTimeOffset now = DateTimeOffset::FromQDateTime(time_.GetUtcNow());
        label = DevicesTexts::OfflineSince(DevicePresence::LastSeen(*lastSeen_, now));
        tip = DevicePresence::LastSeenExact(*lastSeen_);
    } else {
        label = DevicesTexts::Offline();
    }
    Assign(this, presenceLabel_, label, &DeviceItemViewModel::presenceLabelChanged);
    Assign(this, presenceTip_, tip, &DeviceItemViewModel::presenceTipChanged);
}

// Rebuilds the whole list on each call. Every tab passed in must have an id, since it is
// dereferenced here; the box starts ticked when the tab already contains this device.
void DeviceItemViewModel::SetTabs(const QList<DeviceTabViewModel*>& tabs,
                                  const std::function<QCoro::Task<>(DeviceTabChoice*, bool)>& file)
{
    tabChoices_->Clear();
    for (DeviceTabViewModel* tab : tabs)
        tabChoices_->Append(
            new DeviceTabChoice(*tab->Id(), id_, tab->Name(), tab->DeviceIds().contains(id_), file));
    Assign(this, hasTabChoices_, tabChoices_->Size() > 0, &DeviceItemViewModel::hasTabChoicesChanged);
}

} // namespace Tarnivex::Workspace
