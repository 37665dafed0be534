#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

// The run-time entries of the screen view's menus and screen picker. Each list is handed over whole on
// every layout or every opening of a menu; the models announce only what differs, so a menu that is open
// keeps its entries, their hover and their checks while the layout repeats itself. UI thread only.
namespace Tarnivex::Views {

// A list model of rows replaced as a whole list, with its number of rows (which a menu reads to offer
// itself or not).
class MenuEntriesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The screen view makes its menus' entries.")
    Q_PROPERTY(int count READ Count NOTIFY countChanged FINAL)
public:
    using QAbstractListModel::QAbstractListModel;

    int Count() const { return rowCount(); }

Q_SIGNALS:
    void countChanged();

protected:
    // `rows` becomes `next`, announced as the fewest row changes: the rows at both ends whose key stays are
    // kept (a changed value is a change of that row's data), the rows between them are changed in place,
    // pair by pair, and the surplus is inserted or removed there. `Row` has `SameKey` and `operator==`.
    // `inserted` and `removed` run between a change of rows and its announcement, for state kept beside.
    template <class Row>
    void Replace(std::vector<Row>& rows, std::vector<Row> next,
                 const std::function<void(int, int)>& inserted = {},
                 const std::function<void(int, int)>& removed = {})
    {
        const auto before = rows.size();
        const std::size_t common = std::min(rows.size(), next.size());
        std::size_t head = 0;
        while (head < common && rows[head].SameKey(next[head]))
            ++head;
        std::size_t tail = 0;
        while (tail < common - head && rows[rows.size() - 1 - tail].SameKey(next[next.size() - 1 - tail]))
            ++tail;
        const auto at = int(common - tail);
        if (rows.size() > next.size()) {
            const auto last = at + int(rows.size() - next.size()) - 1;
            beginRemoveRows({}, at, last);
            rows.erase(rows.begin() + at, rows.begin() + last + 1);
            if (removed)
                removed(at, last);
            endRemoveRows();
        } else if (next.size() > rows.size()) {
            const auto last = at + int(next.size() - rows.size()) - 1;
            beginInsertRows({}, at, last);
            rows.insert(rows.begin() + at, next.begin() + at, next.begin() + last + 1);
            if (inserted)
                inserted(at, last);
            endInsertRows();
        }
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (!(rows[i] == next[i])) {
                rows[i] = std::move(next[i]);
                const QModelIndex changed = index(int(i));
                Q_EMIT dataChanged(changed, changed);
            }
        if (rows.size() != before)
            Q_EMIT countChanged();
    }
};

// One entry of the screen picker or of the screens submenu: a remote screen, or all of them (-1).
struct ScreenEntry {
    std::int32_t Screen = -1;
    QString Text;

    bool SameKey(const ScreenEntry& other) const { return Screen == other.Screen; }
    bool operator==(const ScreenEntry&) const = default;
};

class ScreenEntriesModel : public Tarnivex::Views::MenuEntriesModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The screen view makes its menus' entries.")
public:
    enum Role { LabelRole = Qt::UserRole + 1, ScreenRole };

    using MenuEntriesModel::MenuEntriesModel;

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(rows_.size());
    }
    const std::vector<ScreenEntry>& Rows() const { return rows_; }

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QStringList Texts() const;
    void SetEntries(std::vector<ScreenEntry> entries) { Replace(rows_, std::move(entries)); }

private:
    std::vector<ScreenEntry> rows_;
};

// One entry of a screen's resolution menu: a display mode of the screen, the separator, "match my window"
// ("fit") or the original resolution ("original"). `Width` and `Height` are the mode a click asks for
// (0 where there is none).
struct ResolutionEntry {
    QString Kind;
    QString Text;
    bool Checked = false;
    bool Enabled = false;
    QString Tip;
    std::int32_t Screen = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;

    bool SameKey(const ResolutionEntry& other) const;
    bool operator==(const ResolutionEntry&) const = default;
};

class ResolutionEntriesModel : public Tarnivex::Views::MenuEntriesModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The screen view makes its menus' entries.")
public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        LabelRole,
        CurrentRole,
        AllowedRole,
        HintRole,
        ScreenRole,
        ModeWidthRole,
        ModeHeightRole
    };

    using MenuEntriesModel::MenuEntriesModel;

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(rows_.size());
    }
    const std::vector<ResolutionEntry>& Rows() const { return rows_; }

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void SetEntries(std::vector<ResolutionEntry> entries) { Replace(rows_, std::move(entries)); }

private:
    std::vector<ResolutionEntry> rows_;
};

// The resolution menu of several shown screens: one submenu per screen, titled with its label, holding
// that screen's entries (a model of its own that changes only its rows).
struct ResolutionGroup {
    std::int32_t Screen = 0;
    QString Title;
    std::vector<ResolutionEntry> Entries;
};

struct ResolutionGroupHeader {
    std::int32_t Screen = 0;
    QString Title;

    bool SameKey(const ResolutionGroupHeader& other) const { return Screen == other.Screen; }
    bool operator==(const ResolutionGroupHeader&) const = default;
};

class ResolutionGroupsModel : public Tarnivex::Views::MenuEntriesModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The screen view makes its menus' entries.")
public:
    enum Role { TitleRole = Qt::UserRole + 1, EntriesRole };

    using MenuEntriesModel::MenuEntriesModel;

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(rows_.size());
    }
    const std::vector<ResolutionGroupHeader>& Rows() const { return rows_; }

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    ResolutionEntriesModel* EntriesAt(int row) const { return entries_.at(std::size_t(row)); }
    void SetGroups(std::vector<ResolutionGroup> groups);

private:
    std::vector<ResolutionGroupHeader> rows_;
    // Beside the rows, one per row, owned by this model; a removed one goes once control returns to the
    // event loop, after the submenu that showed it.
    std::vector<ResolutionEntriesModel*> entries_;
};

} // namespace Tarnivex::Views
