/*
 * Each setter compares before it stores, so writing back the same value emits nothing. Changes of
 * name or of the all-technicians flag go through Touch, which empties the two warning texts, and
 * the button labels follow from whether those texts are empty.
 */
#include "GroupEditor.h"

#include "localization/DeviceAccessTexts.h"

namespace Tarnivex::Workspace {

using Localization::DeviceAccessTexts;

GroupEditor::GroupEditor(QUuid id, QString name, bool allTechnicians, QObject* parent)
    : QObject(parent), id_(id), loadedName_(name), devices_(new ObjectListModel(this)),
      technicians_(new ObjectListModel(this))
{
    // The initial values go through the setters, so a non-empty name leaves a fresh editor dirty
    // until SetDirty(false) is called.
    SetName(name);
    SetAllTechnicians(allTechnicians);
}

void GroupEditor::SetName(const QString& name)
{
    if (name_ == name)
        return;
    name_ = name;
    // The warnings are withdrawn before nameChanged goes out, so its listeners already read the
    // plain save label.
    Touch();
    Q_EMIT nameChanged();
}

void GroupEditor::SetAllTechnicians(bool all)
{
    if (allTechnicians_ == all)
        return;
    allTechnicians_ = all;
    Touch();
    Q_EMIT allTechniciansChanged();
}

void GroupEditor::SetLoss(const QString& loss)
{
    if (loss_ == loss)
        return;
    loss_ = loss;
    Q_EMIT lossChanged();
}

QString GroupEditor::SaveLabel() const
{
    return HasLoss() ? DeviceAccessTexts::ConfirmSave() : DeviceAccessTexts::Save();
}

void GroupEditor::SetDeleteConfirmation(const QString& text)
{
    if (deleteConfirmation_ == text)
        return;
    deleteConfirmation_ = text;
    Q_EMIT deleteConfirmationChanged();
}

QString GroupEditor::DeleteLabel() const
{
    return IsDeleteConfirming() ? DeviceAccessTexts::ConfirmDelete() : DeviceAccessTexts::DeleteGroup();
}

void GroupEditor::Touch()
{
    dirty_ = true;
    SetLoss({});
    SetDeleteConfirmation({});
}

} // namespace Tarnivex::Workspace
