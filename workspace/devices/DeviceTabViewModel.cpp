/*
 * Holds the state of one tab and signals a property only when its value differs. Update takes the
 * server's name, position and filed computers and derives the move flags, while count and
 * selection are set from outside. The position and the id set have no signal, so the caller
 * recounts after Update.
 */
#include "DeviceTabViewModel.h"

#include "localization/DevicesTexts.h"

namespace Tarnivex::Workspace {

using Localization::DevicesTexts;

// The name is copied into name_ before it is moved into editName_, which holds because name_ is
// declared first.
DeviceTabViewModel::DeviceTabViewModel(QString name, std::optional<QUuid> id, Core::TimeSource& time,
                                       QObject* parent)
    : QObject(parent), id_(id), name_(name), editName_(std::move(name)),
      deleteConfirmation_(new Core::Confirmation(time, this))
{
    // DeleteLabel is computed from the armed state, so its change signal is forwarded from there.
    connect(deleteConfirmation_, &Core::Confirmation::isArmedChanged, this,
            &DeviceTabViewModel::deleteLabelChanged);
}

void DeviceTabViewModel::SetEditName(const QString& name)
{
    if (editName_ == name)
        return;
    editName_ = name;
    Q_EMIT editNameChanged();
}

void DeviceTabViewModel::SetCount(int count)
{
    if (count_ == count)
        return;
    count_ = count;
    Q_EMIT countChanged();
}

void DeviceTabViewModel::SetIsSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    Q_EMIT isSelectedChanged();
}

QString DeviceTabViewModel::DeleteLabel() const
{
    return deleteConfirmation_->IsArmed() ? DevicesTexts::ConfirmDeleteTab() : DevicesTexts::DeleteTab();
}

void DeviceTabViewModel::Update(const Contracts::DeviceTabDto& tab, int ownTabs)
{
    if (name_ != tab.Name()) {
        name_ = tab.Name();
        Q_EMIT nameChanged();
        // An unchanged name leaves a rename in progress alone.
        SetEditName(name_);
    }
    position_ = tab.Position();
    deviceIds_.clear();
    if (tab.DeviceIds())
        for (const QUuid& device : *tab.DeviceIds())
            deviceIds_.insert(device);
    // With three own tabs, position 0 can only go right and position 2 only left.
    const bool left = position_ > 0;
    const bool right = position_ < ownTabs - 1;
    if (canMoveLeft_ != left) {
        canMoveLeft_ = left;
        Q_EMIT canMoveLeftChanged();
    }
    if (canMoveRight_ != right) {
        canMoveRight_ = right;
        Q_EMIT canMoveRightChanged();
    }
}

} // namespace Tarnivex::Workspace
