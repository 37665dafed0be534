/*
 * List models that feed the entries of the screen view's menus, answering role lookups from rows
 * kept in plain vectors. New lists go through the shared Replace, which compares keys to decide
 * which rows stay and announces only the differences. The grouped model keeps a second vector of
 * child models in step with its header rows, so a screen's submenu changes its own rows without
 * the group being rebuilt.
 */
#include "views/screen/ScreenMenuModels.h"

#include <QQmlEngine>

namespace Tarnivex::Views {

QVariant ScreenEntriesModel::data(const QModelIndex& index, int role) const
{
    // Guards the subscript below: a row outside the list, or an index that has a parent, gives an
    // empty QVariant.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ScreenEntry& entry = rows_[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case LabelRole:
        return entry.Text;
    case ScreenRole:
        return entry.Screen;
    default:
        return {};
    }
}

QHash<int, QByteArray> ScreenEntriesModel::roleNames() const
{
    // This replaces Qt's default names instead of adding to them, so a delegate reads the text as
    // "label", not as "display".
    return {{LabelRole, "label"}, {ScreenRole, "screen"}};
}

QStringList ScreenEntriesModel::Texts() const
{
    QStringList texts;
    for (const ScreenEntry& entry : rows_)
        texts.append(entry.Text);
    return texts;
}

// Replace keeps or shifts rows by this key. Text, check and enabled state stay out of it, so a
// 1920 × 1080 mode that gains its check is the same row with changed data.
bool ResolutionEntry::SameKey(const ResolutionEntry& other) const
{
    // A mode is itself by its size; the three other entries by their kind.
    return Kind == other.Kind && Screen == other.Screen &&
           (Kind != u"mode" || (Width == other.Width && Height == other.Height));
}

QVariant ResolutionEntriesModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ResolutionEntry& entry = rows_[std::size_t(index.row())];
    switch (role) {
    case KindRole:
        return entry.Kind;
    case Qt::DisplayRole:
    case LabelRole:
        return entry.Text;
    case CurrentRole:
        return entry.Checked;
    case AllowedRole:
        return entry.Enabled;
    case HintRole:
        return entry.Tip;
    case ScreenRole:
        return entry.Screen;
    case ModeWidthRole:
        return entry.Width;
    case ModeHeightRole:
        return entry.Height;
    default:
        return {};
    }
}

QHash<int, QByteArray> ResolutionEntriesModel::roleNames() const
{
    return {{KindRole, "kind"},           {LabelRole, "label"},
            {CurrentRole, "current"},     {AllowedRole, "allowed"},
            {HintRole, "hint"},           {ScreenRole, "screen"},
            {ModeWidthRole, "modeWidth"}, {ModeHeightRole, "modeHeight"}};
}

QVariant ResolutionGroupsModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return rows_[std::size_t(index.row())].Title;
    case EntriesRole:
        // Handed out as QObject* so that a delegate can use the child model directly as the model
        // of its submenu.
        return QVariant::fromValue(static_cast<QObject*>(entries_[std::size_t(index.row())]));
    default:
        return {};
    }
}

QHash<int, QByteArray> ResolutionGroupsModel::roleNames() const
{
    return {{TitleRole, "heading"}, {EntriesRole, "entries"}};
}

void ResolutionGroupsModel::SetGroups(std::vector<ResolutionGroup> groups)
{
    // Headers are compared without the entries, so a change inside one screen's list leaves its
    // group row unannounced.
    std::vector<ResolutionGroupHeader> headers;
    headers.reserve(groups.size());
    for (const ResolutionGroup& group : groups)
        headers.push_back({group.Screen, group.Title});
    Replace(
        rows_, std::move(headers),
        [&](int first, int last) {
            for (int row = first; row <= last; ++row) {
                auto* entries = new ResolutionEntriesModel(this);
                // Keeps the QML engine from collecting a model that a delegate has read; its life
                // stays with this parent.
                QQmlEngine::setObjectOwnership(entries, QQmlEngine::CppOwnership);
                // Filled before the group is announced, so that its submenu is built whole.
                entries->SetEntries(groups[std::size_t(row)].Entries);
                // Rows come in ascending order, so each insertion lands at its final index and
                // entries_ matches rows_ again before the insertion is announced.
                entries_.insert(entries_.begin() + row, entries);
            }
        },
        [&](int first, int last) {
            for (int row = first; row <= last; ++row)
                entries_[std::size_t(row)]->deleteLater();
            // The range is inclusive: removing rows 1 to 2 erases up to, but not including, index
            // 3.
            entries_.erase(entries_.begin() + first, entries_.begin() + last + 1);
        });
    // Now both vectors follow the order of groups. Groups that stayed get their new entries here;
    // those just inserted compare equal and announce nothing, which is why the callback copied
    // their entries and only this loop moves them.
    for (std::size_t row = 0; row < groups.size(); ++row)
        entries_[row]->SetEntries(std::move(groups[row].Entries));
}

} // namespace Tarnivex::Views
