/*
 * Feeds a QML view with chat rows: Append takes ownership and announces the new last row, and data
 * answers each role by row number.
 */
#include "ChatItemList.h"

namespace Tarnivex::Workspace {

ChatItemList::ChatItemList(QObject* parent) : QAbstractListModel(parent) {}

void ChatItemList::Append(ChatItemViewModel* item)
{
    const int at = Count();
    // First and last are both the old count: with 3 rows, the new one is announced as row 3 before
    // the vector grows.
    beginInsertRows({}, at, at);
    item->setParent(this);
    items_.push_back(item);
    endInsertRows();
    Q_EMIT countChanged();
}

int ChatItemList::rowCount(const QModelIndex& parent) const
{
    // Rows have no children.
    return parent.isValid() ? 0 : Count();
}

QVariant ChatItemList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= Count())
        return {};
    ChatItemViewModel* item = items_[std::size_t(index.row())];
    switch (role) {
    case RowRole:
        return QVariant::fromValue(static_cast<QObject*>(item));
    case ChatRole:
        return QVariant::fromValue(parent());
    case IsFileRole:
        return item->IsFile();
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatItemList::roleNames() const
{
    return {{RowRole, "row"}, {IsFileRole, "isFile"}, {ChatRole, "chat"}};
}

} // namespace Tarnivex::Workspace
