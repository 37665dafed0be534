#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

#include <vector>

namespace Tarnivex::Workspace {

class ObjectListModel;
class SupportRequestItemViewModel;

// The support requests a search shows, in the list's order: a filter over the request list whose rows
// arrive, leave and move one by one, as the list's do. A new search text, or a row whose searched texts
// changed (`Refilter`), touches only the rows whose match changed, so the other rows keep their delegates.
class SupportRequestSearch final : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the support panel")
    Q_PROPERTY(int count READ Size NOTIFY countChanged FINAL)
public:
    explicit SupportRequestSearch(ObjectListModel* source, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int Size() const { return static_cast<int>(rows_.size()); }
    QObject* At(int index) const;
    Q_INVOKABLE QObject* get(int index) const;

    // Blanks at both ends do not count; an empty text shows every request.
    void SetText(const QString& text);
    // An item's searched texts changed: its row comes or goes as it matches now.
    void Refilter(const QObject* item);

    // Whether the item's search key holds the text (already trimmed), ignoring case.
    static bool Matches(const SupportRequestItemViewModel& item, const QString& trimmed);

Q_SIGNALS:
    void countChanged();

private:
    bool Accepts(int sourceRow) const;
    // The first shown position whose source row is not before `sourceRow`.
    int PositionOf(int sourceRow) const;
    void RefilterRow(int sourceRow);
    void OnInserted(int first, int last);
    void OnAboutToBeRemoved(int first, int last);
    void OnRemoved(int first, int last);
    void OnMoved(int start, int end, int destination);
    void Rebuild();

    ObjectListModel* source_;
    QString text_;
    // The source rows shown, in ascending order.
    std::vector<int> rows_;
};

} // namespace Tarnivex::Workspace
