/*
 * Keeps the access window in step with the server: LoadAsync fetches the state, and ApplyState
 * rebuilds the groups, the intake choices and the editor from it. The commands that change
 * something go through RunAsync, which holds the busy flag and turns handled failures into text,
 * and a completed change ends in a reload. Switching the mode and deleting a group take a preview
 * and a second press; saving a group needs the second press only when access would be lost. The
 * object can go away during a co_await, so the owner watch is asked before members are used again.
 */
#include "DeviceAccessViewModel.h"

#include "AccessCheck.h"
#include "AccessGroupItem.h"
#include "GroupEditor.h"
#include "IntakeChoice.h"

#include "contracts/Routes.h"
#include "core/Errors.h"
#include "core/OperationCanceledException.h"
#include "core/OwnerGuard.h"
#include "core/UnexpectedErrors.h"
#include "localization/AuthTexts.h"
#include "localization/DeviceAccessTexts.h"
#include "server/http/ApiClient.h"
#include "server/http/AppApiException.h"
#include "server/http/SessionEndedException.h"

#include <QPointer>

#include <new>

namespace Tarnivex::Workspace {

using Contracts::DeviceAccessImpactDto;
using Contracts::DeviceAccessStateDto;
using Localization::DeviceAccessTexts;

namespace {

constexpr int GroupNameLimit = 100;

// A null list counts as empty.
template <class T> bool Contains(const Contracts::List<T>& list, const T& value)
{
    return list && std::find(list->begin(), list->end(), value) != list->end();
}

// A null list counts as zero. With three computers, two members and AllTechnicians off, the parts
// are built from 3 and 2; with it on, the member count is left out.
QString Summary(const Contracts::DeviceAccessGroupDto& group)
{
    const qint64 devices = group.DeviceIds() ? static_cast<qint64>(group.DeviceIds()->size()) : 0;
    const qint64 members = group.MemberIds() ? static_cast<qint64>(group.MemberIds()->size()) : 0;
    return DeviceAccessTexts::GroupDevices(devices) + u" · "_qs +
           (group.AllTechnicians() ? DeviceAccessTexts::GroupAllTechnicians()
                                   : DeviceAccessTexts::GroupTechnicians(members));
}

} // namespace

DeviceAccessViewModel::DeviceAccessViewModel(std::shared_ptr<Server::ApiClient> api, std::stop_token stop,
                                             QObject* parent)
    : QObject(parent), api_(std::move(api)), stop_(std::move(stop)), groups_(new ObjectListModel(this)),
      intakeChoices_(new ObjectListModel(this))
{
}

DeviceAccessViewModel::~DeviceAccessViewModel() = default;

QString DeviceAccessViewModel::ModeTitle() const
{
    return restricted_ ? DeviceAccessTexts::ModeTitleGroups() : DeviceAccessTexts::ModeTitleAll();
}

QString DeviceAccessViewModel::ModeDescription() const
{
    return restricted_ ? DeviceAccessTexts::ModeDescriptionGroups() : DeviceAccessTexts::ModeDescriptionAll();
}

// Depends on the mode and on the pending confirmation, which is why SetRestricted and
// SetModeConfirmation both emit modeButtonLabelChanged.
QString DeviceAccessViewModel::ModeButtonLabel() const
{
    if (IsModeConfirming())
        return DeviceAccessTexts::Confirm();
    return restricted_ ? DeviceAccessTexts::OpenToAll() : DeviceAccessTexts::EnableGroups();
}

void DeviceAccessViewModel::SetIsBusy(bool busy)
{
    if (busy_ == busy)
        return;
    busy_ = busy;
    Q_EMIT isBusyChanged();
}

void DeviceAccessViewModel::SetRestricted(bool restricted)
{
    if (restricted_ == restricted)
        return;
    restricted_ = restricted;
    Q_EMIT restrictedChanged();
    Q_EMIT modeButtonLabelChanged();
}

void DeviceAccessViewModel::SetCanEdit(bool canEdit)
{
    if (canEdit_ == canEdit)
        return;
    canEdit_ = canEdit;
    Q_EMIT canEditChanged();
}

void DeviceAccessViewModel::SetErrorMessage(const QString& text)
{
    if (errorMessage_ == text)
        return;
    errorMessage_ = text;
    Q_EMIT errorMessageChanged();
}

void DeviceAccessViewModel::SetInfoMessage(const QString& text)
{
    if (infoMessage_ == text)
        return;
    infoMessage_ = text;
    Q_EMIT infoMessageChanged();
}

void DeviceAccessViewModel::SetModeConfirmation(const QString& text, std::optional<bool> target)
{
    // Set before the early return, so a repeated text still takes the new target. An empty text
    // drops the target, whatever was passed.
    modeTarget_ = text.isEmpty() ? std::nullopt : target;
    if (modeConfirmation_ == text)
        return;
    modeConfirmation_ = text;
    Q_EMIT modeConfirmationChanged();
    Q_EMIT modeButtonLabelChanged();
}

void DeviceAccessViewModel::SetNewGroupName(const QString& name)
{
    if (newGroupName_ == name)
        return;
    newGroupName_ = name;
    Q_EMIT newGroupNameChanged();
}

void DeviceAccessViewModel::SetNewGroupAllTechnicians(bool all)
{
    if (newGroupAll_ == all)
        return;
    newGroupAll_ = all;
    Q_EMIT newGroupAllTechniciansChanged();
}

QObject* DeviceAccessViewModel::SelectedGroupObject() const
{
    return selectedGroup_;
}

void DeviceAccessViewModel::SetSelectedGroupObject(QObject* group)
{
    // A null or an object of another type becomes null here and clears the selection.
    SetSelectedGroup(qobject_cast<AccessGroupItem*>(group));
}

void DeviceAccessViewModel::SetSelectedGroup(AccessGroupItem* group)
{
    if (selectedGroup_ == group)
        return;
    selectedGroup_ = group;
    Q_EMIT selectedGroupChanged();
    // A new selection drops the unsaved edits of the previous one without question.
    SetEditor(group ? BuildEditor(group->Id()) : nullptr);
}

// Takes ownership of an editor that BuildEditor made without a parent. The new pointer is in place
// before the signal, and the old editor is deleted later, so code still running on it or reacting
// to the signal does not lose it midway.
void DeviceAccessViewModel::SetEditor(GroupEditor* editor)
{
    if (editor_ == editor)
        return;
    GroupEditor* previous = std::exchange(editor_, editor);
    if (editor)
        editor->setParent(this);
    Q_EMIT editorChanged();
    if (previous)
        previous->deleteLater();
}

QObject* DeviceAccessViewModel::SelectedIntakeObject() const
{
    return selectedIntake_;
}

void DeviceAccessViewModel::SetSelectedIntakeObject(QObject* choice)
{
    SetSelectedIntake(qobject_cast<IntakeChoice*>(choice));
}

void DeviceAccessViewModel::SetSelectedIntake(IntakeChoice* choice)
{
    if (selectedIntake_ == choice)
        return;
    selectedIntake_ = choice;
    Q_EMIT selectedIntakeChanged();
}

int DeviceAccessViewModel::SelectedIntakeIndex() const
{
    // The position comes from the list on each call, so no separate index has to be kept in step
    // with the selected object.
    return intakeChoices_->IndexOf(selectedIntake_);
}

void DeviceAccessViewModel::SetSelectedIntakeIndex(int index)
{
    SetSelectedIntake(qobject_cast<IntakeChoice*>(intakeChoices_->get(index)));
}

// A handled failure becomes the error message and ends here, so a caller such as
// SaveGroupCoreAsync sees a normal return even when its reload failed. The other kinds, and any
// failure after the owner has gone, are thrown on. Earlier messages are not cleared.
QCoro::Task<> DeviceAccessViewModel::LoadAsync()
{
    const Core::OwnerWatch owner(this);
    try {
        const DeviceAccessStateDto state = co_await api_->GetDeviceAccessAsync(stop_);
        if (!owner.Gone())
            ApplyState(state);
    } catch (...) {
        if (owner.Gone() || !Handled(std::current_exception()))
            throw;
        SetErrorMessage(Describe(std::current_exception()));
    }
}

void DeviceAccessViewModel::startLoad()
{
    Core::FireAndForget(LoadAsync());
}

QCoro::Task<> DeviceAccessViewModel::ReloadAfterRemoteChangeAsync()
{
    // While an operation is running, the remote change is passed over and a task that does nothing
    // is returned, so this call does not rebuild the lists underneath it.
    if (busy_)
        return []() -> QCoro::Task<> { co_return; }();
    return LoadAsync();
}

void DeviceAccessViewModel::ApplyState(const DeviceAccessStateDto& state)
{
    // Kept because BuildEditor reads it again whenever the selection changes, without asking the
    // server.
    state_ = state;
    SetRestricted(state.Restricted());
    SetCanEdit(state.CanEdit());
    // The id is copied out now, because the item holding it does not outlive the clear below.
    const std::optional<QUuid> remembered =
        selectedGroup_ ? std::optional<QUuid>(selectedGroup_->Id()) : std::nullopt;
    // The old items go with this clear: nothing may keep pointing at them.
    selectedGroup_ = nullptr;
    selectedIntake_ = nullptr;
    groups_->Clear();
    intakeChoices_->Clear();
    // The choice without a group comes first and is added even when there are no groups, so index
    // 0 is there for the fallback below.
    intakeChoices_->Append(new IntakeChoice(DeviceAccessTexts::IntakeNone(), std::nullopt));
    if (state.Groups())
        for (const auto& group : *state.Groups())
            if (group) {
                groups_->Append(new AccessGroupItem(group->Id(), group->Name(), Summary(*group)));
                intakeChoices_->Append(new IntakeChoice(group->Name(), group->Id()));
            }
    // With no intake group set, the first choice matches, as both ids are empty. An id that is not
    // among the listed groups also ends on the first choice.
    IntakeChoice* intake = intakeChoices_->As<IntakeChoice>(0);
    for (QObject* item : intakeChoices_->Items())
        if (auto* choice = static_cast<IntakeChoice*>(item); choice->GroupId() == state.IntakeGroupId()) {
            intake = choice;
            break;
        }
    selectedIntake_ = intake;
    // Emitted without a comparison, since the selection is a newly built object even when it
    // stands for the same group.
    Q_EMIT selectedIntakeChanged();

    const auto find = [this](const QUuid& id) -> AccessGroupItem* {
        for (QObject* item : groups_->Items())
            if (auto* group = static_cast<AccessGroupItem*>(item); group->Id() == id)
                return group;
        return nullptr;
    };
    // Unsaved edits survive a reload while their group is still there: same editor, lists not refreshed.
    if (editor_ && editor_->IsDirty())
        if (AccessGroupItem* kept = find(editor_->Id())) {
            selectedGroup_ = kept;
            Q_EMIT selectedGroupChanged();
            return;
        }
    // Keeps the earlier selection by id, else takes the first group. If B was selected and only A
    // and C come back, A is selected; with no groups, both the selection and the editor become
    // null.
    AccessGroupItem* next = remembered ? find(*remembered) : nullptr;
    if (!next && groups_->Size() > 0)
        next = groups_->As<AccessGroupItem>(0);
    selectedGroup_ = next;
    Q_EMIT selectedGroupChanged();
    // The editor is rebuilt even for the same group, so its boxes show the newly loaded state.
    SetEditor(next ? BuildEditor(next->Id()) : nullptr);
}

// Builds the editor from the last loaded state and returns null when nothing is loaded or the id
// is unknown. The result has no parent yet; SetEditor gives it one.
GroupEditor* DeviceAccessViewModel::BuildEditor(const QUuid& id)
{
    if (!state_ || !state_->Groups())
        return nullptr;
    const Contracts::DeviceAccessGroupDto* group = nullptr;
    for (const auto& candidate : *state_->Groups())
        if (candidate && candidate->Id() == id) {
            group = &*candidate;
            break;
        }
    if (!group)
        return nullptr;
    auto* editor = new GroupEditor(group->Id(), group->Name(), group->AllTechnicians());
    const auto touch = [editor] { editor->Touch(); };
    if (state_->Devices())
        for (const auto& device : *state_->Devices())
            if (device)
                editor->Devices()->Append(new AccessCheck(
                    device->Id(), device->Name(),
                    device->MachineName() == device->Name() ? QString() : device->MachineName(),
                    Contains(group->DeviceIds(), device->Id()), touch));
    if (state_->Accounts())
        for (const auto& account : *state_->Accounts())
            if (account && account->Role() == u"Technician")
                editor->Technicians()->Append(new AccessCheck(
                    account->Id(), account->DisplayName(),
                    account->IsActive() ? account->Email() : DeviceAccessTexts::AccountDisabled(),
                    Contains(group->MemberIds(), account->Id()), touch));
    // Done last, so the editor starts without unsaved edits; ApplyState would otherwise keep it
    // instead of rebuilding it.
    editor->SetDirty(false);
    return editor;
}

// Wraps each server operation. The function is taken by value, so it lives in this coroutine until
// the operation ends. The failure is stored rather than dealt with in the catch, so the busy flag
// falls on success and failure alike. Once the owner has gone, nothing more is touched and the
// failure is dropped.
QCoro::Task<> DeviceAccessViewModel::RunAsync(std::function<QCoro::Task<>()> operation)
{
    const Core::OwnerWatch owner(this);
    SetErrorMessage({});
    SetInfoMessage({});
    SetIsBusy(true);
    std::exception_ptr failure;
    try {
        co_await operation();
    } catch (...) {
        failure = std::current_exception();
    }
    if (owner.Gone())
        co_return;
    SetIsBusy(false);
    if (!failure)
        co_return;
    // Rethrown only after the busy flag is down, so a cancelled operation does not leave the
    // window busy.
    if (!Handled(failure))
        std::rethrow_exception(failure);
    SetErrorMessage(Describe(failure));
}

QCoro::Task<> DeviceAccessViewModel::ToggleModeAsync()
{
    return RunAsync([this] { return ToggleModeCoreAsync(); });
}

// The first press asks for a preview and stores its target; the second sends it. Starting
// unrestricted, the first press previews true and shows the confirmation, and the second sends
// true with preview off.
QCoro::Task<> DeviceAccessViewModel::ToggleModeCoreAsync()
{
    const Core::OwnerWatch owner(this);
    if (!IsModeConfirming() || !modeTarget_) {
        const bool target = !restricted_;
        const DeviceAccessImpactDto impact = co_await api_->SetDeviceAccessModeAsync(target, true, stop_);
        if (owner.Gone())
            co_return;
        // Opening to all has a fixed text, so the preview's losses are used only when groups are
        // being switched on.
        if (!target)
            SetModeConfirmation(DeviceAccessTexts::ModeConfirmAll(), target);
        else
            SetModeConfirmation(DeviceAccessTexts::ModeConfirmGroups(
                                    AccessLoss(&impact).value_or(DeviceAccessTexts::NoLossYet())),
                                target);
        co_return;
    }
    // The confirm press sends what was previewed and confirmed, even when a load changed the mode meanwhile.
    const bool target = *modeTarget_;
    // Withdrawn before sending, so after a failed request the next press starts again with a
    // preview.
    SetModeConfirmation({}, std::nullopt);
    co_await api_->SetDeviceAccessModeAsync(target, false, stop_);
    if (owner.Gone())
        co_return;
    // Set before the reload, which leaves the message alone.
    SetInfoMessage(target ? DeviceAccessTexts::GroupsEnabled() : DeviceAccessTexts::AllEnabled());
    co_await LoadAsync();
}

void DeviceAccessViewModel::CancelMode()
{
    SetModeConfirmation({}, std::nullopt);
}

QCoro::Task<> DeviceAccessViewModel::CreateGroupAsync()
{
    return RunAsync([this] { return CreateGroupCoreAsync(); });
}

QCoro::Task<> DeviceAccessViewModel::CreateGroupCoreAsync()
{
    const QString name = newGroupName_.trimmed();
    // A name of nothing but spaces ends here, with no request and no message.
    if (name.isEmpty())
        co_return;
    const Core::OwnerWatch owner(this);
    const Contracts::DeviceAccessGroupDto created =
        co_await api_->CreateDeviceGroupAsync(name, newGroupAll_, stop_);
    if (owner.Gone())
        co_return;
    // The form is emptied only once the server has created the group, so a failure such as a taken
    // name leaves the typed text in place.
    SetNewGroupName({});
    SetNewGroupAllTechnicians(false);
    co_await LoadAsync();
    if (owner.Gone())
        co_return;
    // The new group has an item only after the reload. Selecting it also replaces an editor that
    // the reload kept for its unsaved edits. If the reload failed, no item matches and the
    // selection stays.
    for (QObject* item : groups_->Items())
        if (auto* group = static_cast<AccessGroupItem*>(item); group->Id() == created.Id())
            SetSelectedGroup(group);
    SetInfoMessage(DeviceAccessTexts::GroupCreated(created.Name()));
}

QCoro::Task<> DeviceAccessViewModel::SaveGroupAsync()
{
    return RunAsync([this] { return SaveGroupCoreAsync(); });
}

// Without a loss on show, the change is previewed first: if access would be lost, the warning is
// set and the press ends there; if not, the same press goes on to save. With a warning already
// showing, the preview is skipped.
QCoro::Task<> DeviceAccessViewModel::SaveGroupCoreAsync()
{
    if (!editor_)
        co_return;
    const Core::OwnerWatch owner(this);
    // A new selection or a reload can delete the editor during a co_await, so it is tested again
    // after each one.
    QPointer<GroupEditor> editor(editor_);
    const QString name = editor->Name().trimmed();
    std::vector<QUuid> members;
    for (QObject* item : editor->Technicians()->Items())
        if (auto* check = static_cast<AccessCheck*>(item); check->IsChecked())
            members.push_back(check->Id());
    std::vector<QUuid> devices;
    for (QObject* item : editor->Devices()->Items())
        if (auto* check = static_cast<AccessCheck*>(item); check->IsChecked())
            devices.push_back(check->Id());
    // Built before the first wait, so the preview and the save carry the same values, whatever is
    // edited meanwhile.
    const Contracts::SaveDeviceGroupRequest request(name, editor->AllTechnicians(),
                                                    Contracts::MakeList(std::move(members)),
                                                    Contracts::MakeList(std::move(devices)), false);
    const QString path = Contracts::DeviceAccessApi::GroupPath(editor->Id());
    if (!editor->HasLoss()) {
        const DeviceAccessImpactDto impact = co_await api_->SendAsync<DeviceAccessImpactDto>(
            "PUT", path, stop_, Server::ApiClient::JsonBody(request.WithPreview(true)));
        if (owner.Gone() || !editor)
            co_return;
        if (const std::optional<QString> loss = AccessLoss(&impact)) {
            editor->SetLoss(*loss);
            co_return;
        }
    }
    co_await api_->SendCoreAsync("PUT", path, stop_, Server::ApiClient::JsonBody(request));
    if (owner.Gone())
        co_return;
    // Must come before the reload, or ApplyState would take the editor as still unsaved and keep
    // its old lists.
    if (editor)
        editor->SetDirty(false);
    SetInfoMessage(DeviceAccessTexts::GroupSaved(name));
    co_await LoadAsync();
}

QCoro::Task<> DeviceAccessViewModel::DeleteGroupAsync()
{
    return RunAsync([this] { return DeleteGroupCoreAsync(); });
}

// The first press only previews and asks, and it asks even when no access is lost, unlike saving a
// group. The second press sends the deletion.
QCoro::Task<> DeviceAccessViewModel::DeleteGroupCoreAsync()
{
    if (!editor_)
        co_return;
    const Core::OwnerWatch owner(this);
    QPointer<GroupEditor> editor(editor_);
    const QString path = Contracts::DeviceAccessApi::GroupPath(editor->Id());
    if (!editor->IsDeleteConfirming()) {
        const DeviceAccessImpactDto impact =
            co_await api_->SendAsync<DeviceAccessImpactDto>("DELETE", path + u"?preview=true"_qs, stop_);
        if (!owner.Gone() && editor)
            editor->SetDeleteConfirmation(AccessLoss(&impact).value_or(DeviceAccessTexts::NoLoss()));
        co_return;
    }
    // Taken before the request, as the editor may be gone when the answer arrives.
    const QString name = editor->LoadedName();
    co_await api_->SendCoreAsync("DELETE", path, stop_);
    if (owner.Gone())
        co_return;
    SetInfoMessage(DeviceAccessTexts::GroupDeleted(name));
    if (editor)
        editor->SetDirty(false);
    // Drops the selection and its editor, so the reload has no id to look for and picks the first
    // group left, if there is one.
    SetSelectedGroup(nullptr);
    co_await LoadAsync();
}

QCoro::Task<> DeviceAccessViewModel::SaveIntakeAsync()
{
    return RunAsync([this] { return SaveIntakeCoreAsync(); });
}

QCoro::Task<> DeviceAccessViewModel::SaveIntakeCoreAsync()
{
    const Core::OwnerWatch owner(this);
    // The id and label are copied before the wait, since a reload replaces the choice objects. The
    // choice without a group sends an empty id, which clears the intake group.
    const std::optional<QUuid> group = selectedIntake_ ? selectedIntake_->GroupId() : std::nullopt;
    const QString label = selectedIntake_ ? selectedIntake_->Label() : QString();
    co_await api_->SetDeviceIntakeGroupAsync(group, stop_);
    if (owner.Gone())
        co_return;
    SetInfoMessage(group ? DeviceAccessTexts::IntakeSet(label) : DeviceAccessTexts::IntakeCleared());
    co_await LoadAsync();
}

// Made at the first call and owned by this object; later calls return the same command. The other
// command getters work the same way.
Core::Command* DeviceAccessViewModel::ToggleModeCommand()
{
    if (!toggleMode_)
        toggleMode_ =
            new Core::Command(Core::Command::AsyncAction([this] { return ToggleModeAsync(); }), this);
    return toggleMode_;
}

Core::Command* DeviceAccessViewModel::CancelModeCommand()
{
    // A plain action that stays outside RunAsync: cancelling sends nothing and leaves the messages
    // and the busy flag alone.
    if (!cancelMode_)
        cancelMode_ = new Core::Command(Core::Command::Action([this] { CancelMode(); }), this);
    return cancelMode_;
}

Core::Command* DeviceAccessViewModel::CreateGroupCommand()
{
    if (!createGroup_)
        createGroup_ =
            new Core::Command(Core::Command::AsyncAction([this] { return CreateGroupAsync(); }), this);
    return createGroup_;
}

Core::Command* DeviceAccessViewModel::SaveGroupCommand()
{
    if (!saveGroup_)
        saveGroup_ = new Core::Command(Core::Command::AsyncAction([this] { return SaveGroupAsync(); }), this);
    return saveGroup_;
}

Core::Command* DeviceAccessViewModel::DeleteGroupCommand()
{
    if (!deleteGroup_)
        deleteGroup_ =
            new Core::Command(Core::Command::AsyncAction([this] { return DeleteGroupAsync(); }), this);
    return deleteGroup_;
}

Core::Command* DeviceAccessViewModel::SaveIntakeCommand()
{
    if (!saveIntake_)
        saveIntake_ =
            new Core::Command(Core::Command::AsyncAction([this] { return SaveIntakeAsync(); }), this);
    return saveIntake_;
}

// Returns nothing when no access is lost, and callers build on that: saving goes ahead, while the
// mode switch and deletion put their own text in place. Names A, B and C are joined as "A, B" and
// "C", five names become the count 5, and no names with 7 lost accesses become the count 7.
std::optional<QString> DeviceAccessViewModel::AccessLoss(const DeviceAccessImpactDto* impact)
{
    if (!impact)
        throw Core::ArgumentError("impact");
    if (impact->AccessesLost() <= 0)
        return std::nullopt;
    QStringList names;
    if (impact->AccountsLosingAccess())
        for (const QString& name : *impact->AccountsLosingAccess())
            names.append(name);
    const qsizetype n = names.size();
    QString who;
    if (n == 0)
        // The server named nobody although accesses go: still a warning, counted by the accesses (each
        // lost access is one account's, so this is the most accounts it can be).
        who = DeviceAccessTexts::AccountsCount(impact->AccessesLost());
    else if (n > 4)
        who = DeviceAccessTexts::AccountsCount(n);
    else if (n == 1)
        who = names.first();
    else
        who = DeviceAccessTexts::NamesAnd(names.first(n - 1).join(u", "), names.last());
    const QString removed = DeviceAccessTexts::AccessesLost(impact->AccessesLost());
    const QString sessions =
        impact->SessionsEnded() < 1 ? QString() : DeviceAccessTexts::SessionsEnded(impact->SessionsEnded());
    // The singular text needs exactly one name. With no names the general text is used, even for a
    // single lost access.
    return n == 1 ? DeviceAccessTexts::LossOne(who, removed, sessions)
                  : DeviceAccessTexts::LossOther(who, removed, sessions);
}

// Rethrows the stored error to sort it by type. An API error with no code or an unlisted one reads
// the same as any other failure: server unavailable.
QString DeviceAccessViewModel::Describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Server::AppApiException& e) {
        const QString code = e.ErrorCode().value_or(QString());
        if (code == u"forbidden")
            return DeviceAccessTexts::ReadOnly();
        if (code == u"device_group_name_taken")
            return DeviceAccessTexts::GroupNameTaken();
        // The limit serves this message; the name is not measured against it here.
        if (code == u"validation_failed")
            return DeviceAccessTexts::GroupNameInvalid(GroupNameLimit);
        if (code == u"not_found")
            return DeviceAccessTexts::SettingsGone();
        return Localization::AuthTexts::ServerUnavailable();
    } catch (...) {
        return Localization::AuthTexts::ServerUnavailable();
    }
}

// Tells failures that become a message from those that must travel on: lack of memory,
// cancellation and an ended session. These are caught before the general case, which would
// otherwise show them as a server failure.
bool DeviceAccessViewModel::Handled(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const Core::OperationCanceledException&) {
        return false;
    } catch (const Server::SessionEndedException&) {
        return false;
    } catch (...) {
        return true;
    }
}

} // namespace Tarnivex::Workspace
