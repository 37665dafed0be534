#include "DeviceTabChoice.h"

#include "core/UnexpectedErrors.h"

namespace Tarnivex::Workspace {

DeviceTabChoice::DeviceTabChoice(QUuid tabId, QUuid deviceId, QString name, bool checked, FileCallback file,
                                 QObject* parent)
    : QObject(parent), tabId_(tabId), deviceId_(deviceId), name_(std::move(name)), file_(std::move(file))
{
    // Set before arming: building the choice files nothing.
    SetIsChecked(checked);
    armed_ = true;
}

void DeviceTabChoice::SetIsChecked(bool checked)
{
    if (checked_ == checked)
        return;
    checked_ = checked;
    // The filing starts before the change is announced; the box does not wait for it.
    if (armed_ && file_)
        Core::FireAndForget(file_(this, checked));
    Q_EMIT isCheckedChanged();
}

} // namespace Tarnivex::Workspace
