#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QtQml/qqml.h>

namespace Tarnivex::Workspace {

// An observable list of objects for a view: insertions, removals and moves are announced one by one, so a
// view keeps its delegates (and their focus) when a row moves. The list owns its objects: a removed one is
// deleted once control returns to the event loop, so a task still holding it sees it go through QPointer.
class ObjectListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the view models")
    Q_PROPERTY(int count READ Size NOTIFY countChanged FINAL)
public:
    enum Role { ItemRole = Qt::UserRole + 1 };

    explicit ObjectListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int Size() const { return static_cast<int>(items_.size()); }
    QObject* At(int index) const { return items_.at(index); }
    int IndexOf(const QObject* item) const;
    const QList<QObject*>& Items() const { return items_; }
    Q_INVOKABLE QObject* get(int index) const;

    void Insert(int index, QObject* item);
    void Append(QObject* item) { Insert(Size(), item); }
    // Several items at one place, announced as one insertion.
    void InsertRange(int index, const QList<QObject*>& items);
    void RemoveAt(int index);
    void Move(int from, int to);
    void Clear();

    template <class T> T* As(int index) const { return static_cast<T*>(items_.at(index)); }

Q_SIGNALS:
    void countChanged();

private:
    QList<QObject*> items_;
};

} // namespace Tarnivex::Workspace
