/*
 * Keeps a flat list of QObject pointers and wraps each change in the begin and end calls that Qt
 * views rely on. Inserted objects are reparented to the list, and removed ones leave it before
 * their deletion is scheduled.
 */
#include "ObjectListModel.h"

#include <algorithm>

namespace Tarnivex::Workspace {

ObjectListModel::ObjectListModel(QObject* parent) : QAbstractListModel(parent) {}

int ObjectListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list has rows only under the invalid root index; an item has no children.
    return parent.isValid() ? 0 : Size();
}

QVariant ObjectListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= Size() || role != ItemRole)
        return {};
    return QVariant::fromValue(items_.at(index.row()));
}

QHash<int, QByteArray> ObjectListModel::roleNames() const
{
    return {{ItemRole, QByteArrayLiteral("item")}};
}

int ObjectListModel::IndexOf(const QObject* item) const
{
    return static_cast<int>(items_.indexOf(item));
}

QObject* ObjectListModel::get(int index) const
{
    return index >= 0 && index < Size() ? items_.at(index) : nullptr;
}

void ObjectListModel::Insert(int index, QObject* item)
{
    item->setParent(this);
    beginInsertRows({}, index, index);
    items_.insert(index, item);
    endInsertRows();
    Q_EMIT countChanged();
}

void ObjectListModel::InsertRange(int index, const QList<QObject*>& items)
{
    if (items.isEmpty())
        return;
    for (QObject* item : items)
        item->setParent(this);
    // The last row is inclusive: three items at index 2 occupy rows 2 to 4.
    beginInsertRows({}, index, index + int(items.size()) - 1);
    // Opening the gap with null pointers first shifts the tail once, not once per item.
    items_.insert(index, items.size(), nullptr);
    std::copy(items.begin(), items.end(), items_.begin() + index);
    endInsertRows();
    Q_EMIT countChanged();
}

void ObjectListModel::RemoveAt(int index)
{
    beginRemoveRows({}, index, index);
    QObject* item = items_.takeAt(index);
    endRemoveRows();
    item->deleteLater();
    Q_EMIT countChanged();
}

void ObjectListModel::Move(int from, int to)
{
    if (from == to)
        return;
    // The model's destination is the row before which the item lands, counted before the move.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    // Moving row 1 to 3 announces destination 4 but passes 3 here, because QList counts the final
    // position.
    items_.move(from, to);
    endMoveRows();
}

void ObjectListModel::Clear()
{
    if (items_.isEmpty())
        return;
    beginResetModel();
    // The list is emptied inside the reset, so views find no rows when it ends, and the objects
    // are deleted only afterwards.
    const QList<QObject*> gone = std::exchange(items_, {});
    endResetModel();
    for (QObject* item : gone)
        item->deleteLater();
    Q_EMIT countChanged();
}

} // namespace Tarnivex::Workspace
