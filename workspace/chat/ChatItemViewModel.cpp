/*
 * Keeps the side and time of a chat row; isMineChanged is emitted only when the side really
 * changes.
 */
#include "ChatItemViewModel.h"

namespace Tarnivex::Workspace {

ChatItemViewModel::ChatItemViewModel(bool isMine, QString timeLabel, QObject* parent)
    : QObject(parent), isMine_(isMine), timeLabel_(std::move(timeLabel))
{
}

void ChatItemViewModel::SetIsMine(bool value)
{
    if (isMine_ == value)
        return;
    isMine_ = value;
    Q_EMIT isMineChanged();
}

} // namespace Tarnivex::Workspace
