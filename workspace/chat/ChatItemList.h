#pragma once

#include "ChatItemViewModel.h"

#include <QAbstractListModel>
#include <QtQml/qqml.h>

#include <vector>

namespace Tarnivex::Workspace {

// The rows of a chat in the order they were added; rows are only ever appended. Role "row" is the row's
// view model (owned by the list), "isFile" picks the row's template, "chat" is the list's owner (the chat
// whose commands the file rows run).
class ChatItemList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the chat")
    Q_PROPERTY(int count READ Count NOTIFY countChanged FINAL)
public:
    enum Role { RowRole = Qt::UserRole + 1, IsFileRole, ChatRole };

    explicit ChatItemList(QObject* parent = nullptr);

    int Count() const { return int(items_.size()); }
    ChatItemViewModel* At(int index) const { return items_.at(std::size_t(index)); }
    // Takes the row (as its parent).
    void Append(ChatItemViewModel* item);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    std::vector<ChatItemViewModel*> items_;
};

} // namespace Tarnivex::Workspace
