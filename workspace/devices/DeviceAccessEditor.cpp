/*
 * Turns a loaded access state into two lists of check boxes and turns the ticked boxes back into a
 * request. Fill gives each box a callback to Touch, so an edit withdraws the shown loss and the
 * saved message. The setters announce real changes only, and Request reads the boxes without
 * altering anything.
 */
#include "DeviceAccessEditor.h"

#include "AccessCheck.h"

#include "core/Errors.h"
#include "localization/DeviceAccessTexts.h"

namespace Tarnivex::Workspace {

using Localization::DeviceAccessTexts;

DeviceAccessEditor::DeviceAccessEditor(QUuid deviceId, QString deviceName, QObject* parent)
    : QObject(parent), deviceId_(deviceId), deviceName_(std::move(deviceName)),
      groups_(new ObjectListModel(this)), accounts_(new ObjectListModel(this))
{
}

QString DeviceAccessEditor::Title() const
{
    return DeviceAccessTexts::DeviceTitle(deviceName_);
}

void DeviceAccessEditor::SetIsBusy(bool busy)
{
    if (busy_ == busy)
        return;
    // CanSave depends on both canEdit_ and busy_, so it is compared before and after. A read-only
    // editor turning busy emits isBusyChanged but not canSaveChanged.
    const bool could = CanSave();
    busy_ = busy;
    Q_EMIT isBusyChanged();
    if (could != CanSave())
        Q_EMIT canSaveChanged();
}

void DeviceAccessEditor::SetLoss(const QString& loss)
{
    if (loss_ == loss)
        return;
    loss_ = loss;
    Q_EMIT lossChanged();
}

QString DeviceAccessEditor::SaveLabel() const
{
    // The label follows the loss text, which is why it shares the lossChanged signal.
    return HasLoss() ? DeviceAccessTexts::Confirm() : DeviceAccessTexts::Save();
}

void DeviceAccessEditor::SetErrorMessage(const QString& text)
{
    if (errorMessage_ == text)
        return;
    errorMessage_ = text;
    Q_EMIT errorMessageChanged();
}

void DeviceAccessEditor::SetSavedMessage(const QString& text)
{
    if (savedMessage_ == text)
        return;
    savedMessage_ = text;
    Q_EMIT savedMessageChanged();
}

void DeviceAccessEditor::Touch()
{
    SetLoss({});
    SetSavedMessage({});
}

void DeviceAccessEditor::Fill(const Contracts::DeviceAccessStateDto* state)
{
    if (!state)
        throw Core::ArgumentError("state");
    if (restricted_ != state->Restricted()) {
        restricted_ = state->Restricted();
        Q_EMIT restrictedChanged();
    }
    if (canEdit_ != state->CanEdit()) {
        const bool could = CanSave();
        canEdit_ = state->CanEdit();
        Q_EMIT canEditChanged();
        if (could != CanSave())
            Q_EMIT canSaveChanged();
    }
    // Stays empty when the state lacks this computer or its grants are null, which leaves each
    // account box unticked.
    QList<QUuid> direct;
    if (state->Devices())
        for (const auto& device : *state->Devices())
            if (device && device->Id() == deviceId_) {
                if (device->GrantedUserIds())
                    direct = QList<QUuid>(device->GrantedUserIds()->begin(), device->GrantedUserIds()->end());
                break;
            }
    const auto touch = [this] { Touch(); };
    groups_->Clear();
    if (state->Groups())
        for (const auto& group : *state->Groups()) {
            if (!group)
                continue;
            const bool member =
                group->DeviceIds() && std::find(group->DeviceIds()->begin(), group->DeviceIds()->end(),
                                                deviceId_) != group->DeviceIds()->end();
            // The detail is a null string unless the group covers all technicians, and a null
            // detail makes HasDetail false.
            groups_->Append(new AccessCheck(
                group->Id(), group->Name(),
                group->AllTechnicians() ? DeviceAccessTexts::AllTechnicians() : QString(), member, touch));
        }
    accounts_->Clear();
    if (state->Accounts())
        for (const auto& account : *state->Accounts()) {
            if (!account)
                continue;
            // Disabled is tested before the role, so a disabled administrator reads as disabled.
            const QString detail = !account->IsActive() ? DeviceAccessTexts::AccountDisabled()
                                   : account->Role() == u"OrganizationAdmin"
                                       ? DeviceAccessTexts::AdminSeesAll()
                                       : account->Email();
            accounts_->Append(new AccessCheck(account->Id(), account->DisplayName(), detail,
                                              direct.contains(account->Id()), touch));
        }
    // The saved message is left alone here, so it survives a refill until the next edit.
    SetLoss({});
}

Contracts::SetDeviceAccessRequest DeviceAccessEditor::Request(bool preview) const
{
    std::vector<QUuid> groups;
    // The cast relies on the list holding the AccessCheck objects that Fill appended.
    for (QObject* item : groups_->Items())
        if (auto* check = static_cast<AccessCheck*>(item); check->IsChecked())
            groups.push_back(check->Id());
    std::vector<QUuid> accounts;
    for (QObject* item : accounts_->Items())
        if (auto* check = static_cast<AccessCheck*>(item); check->IsChecked())
            accounts.push_back(check->Id());
    return Contracts::SetDeviceAccessRequest(Contracts::MakeList(std::move(groups)),
                                             Contracts::MakeList(std::move(accounts)), preview);
}

} // namespace Tarnivex::Workspace
