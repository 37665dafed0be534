/*
 * Holds one check box's value and reports real changes; setting the value it already has does
 * nothing.
 */
#include "AccessCheck.h"

namespace Tarnivex::Workspace {

AccessCheck::AccessCheck(QUuid id, QString label, QString detail, bool checked, std::function<void()> changed,
                         QObject* parent)
    : QObject(parent), id_(id), label_(std::move(label)), detail_(std::move(detail)), checked_(checked),
      changed_(std::move(changed))
{
}

void AccessCheck::SetIsChecked(bool checked)
{
    if (checked_ == checked)
        return;
    checked_ = checked;
    // The callback may be empty, and already sees the new value.
    if (changed_)
        changed_();
    Q_EMIT isCheckedChanged();
}

} // namespace Tarnivex::Workspace
