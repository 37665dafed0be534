/*
 * Holds a pane's rows and a parallel list of selection flags, one per row at the same index. Reset
 * replaces both together, and clicks go through select, which works out a new set of flags and
 * passes it to SetSelected to store and announce. The anchor is the fixed end of a Shift range,
 * while the current row is the one single-entry commands use.
 */
#include "FileRowsModel.h"

#include <algorithm>

namespace Tarnivex::Files {

int FileRowsModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : Count();
}

QVariant FileRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= Count()) {
        return {};
    }
    const auto& row = *rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case IconRole:
        return row.Icon();
    case NameRole:
    case Qt::DisplayRole:
        return row.Name();
    case SizeLabelRole:
        return row.SizeLabel();
    case ModifiedLabelRole:
        return row.ModifiedLabel();
    case IsParentRole:
        return row.IsParent();
    case IsFileRole:
        return row.Entry() && row.Entry()->IsFile;
    case SelectedRole:
        return bool(selected_[static_cast<std::size_t>(index.row())]);
    default:
        return {};
    }
}

QHash<int, QByteArray> FileRowsModel::roleNames() const
{
    return {{IconRole, "icon"},           {NameRole, "name"},
            {SizeLabelRole, "sizeLabel"}, {ModifiedLabelRole, "modifiedLabel"},
            {IsParentRole, "isParent"},   {IsFileRole, "isFile"},
            {SelectedRole, "selected"}};
}

void FileRowsModel::Reset(std::vector<std::shared_ptr<const FileRowViewModel>> rows)
{
    const int before = Count();
    beginResetModel();
    rows_ = std::move(rows);
    // Flags are resized along with the rows before the reset ends, because views may read data as
    // soon as it does.
    selected_.assign(rows_.size(), false);
    anchor_ = -1;
    endResetModel();
    SetCurrent(-1);
    if (before != Count()) {
        Q_EMIT countChanged();
    }
    Q_EMIT selectionChanged();
}

std::shared_ptr<const FileRowViewModel> FileRowsModel::At(int row) const
{
    if (row < 0 || row >= Count()) {
        return nullptr;
    }
    return rows_[static_cast<std::size_t>(row)];
}

void FileRowsModel::SetCurrent(int row)
{
    if (current_ != row) {
        current_ = row;
        Q_EMIT currentIndexChanged();
    }
}

void FileRowsModel::SetSelected(std::vector<bool> selected)
{
    // The new flags must be as many as the rows. Each row that differs is announced by itself, so
    // views refresh just those; selectionChanged follows even when none differed.
    for (std::size_t i = 0; i < selected.size(); ++i) {
        if (selected[i] != selected_[i]) {
            selected_[i] = selected[i];
            const QModelIndex changed = index(static_cast<int>(i));
            Q_EMIT dataChanged(changed, changed, {SelectedRole});
        }
    }
    Q_EMIT selectionChanged();
}

void FileRowsModel::select(int row, bool control, bool shift)
{
    if (row < 0 || row >= Count()) {
        SetSelected(std::vector<bool>(rows_.size(), false));
        SetCurrent(-1);
        anchor_ = -1;
        return;
    }
    std::vector<bool> selected(rows_.size(), false);
    // The anchor stays put here, so ranges pivot on it: with anchor 2, Shift on row 5 selects 2 to
    // 5, and Shift on row 0 then selects 0 to 2. Holding Ctrl as well adds the range to the
    // existing selection. Without an anchor, Shift is ignored and the click is handled by the
    // branches below.
    if (shift && anchor_ >= 0 && anchor_ < Count()) {
        if (control) {
            selected = selected_;
        }
        const int from = std::min(anchor_, row);
        const int to = std::max(anchor_, row);
        for (int i = from; i <= to; ++i) {
            selected[static_cast<std::size_t>(i)] = true;
        }
    } else if (control) {
        selected = selected_;
        // Ctrl moves the anchor even when it deselects the row, so a later Shift range starts
        // there.
        selected[static_cast<std::size_t>(row)] = !selected[static_cast<std::size_t>(row)];
        anchor_ = row;
    } else {
        selected[static_cast<std::size_t>(row)] = true;
        anchor_ = row;
    }
    SetSelected(std::move(selected));
    // Reads selected_ because the local list has been moved from. A row just deselected with Ctrl
    // cannot be current, so there is then no current row.
    SetCurrent(selected_[static_cast<std::size_t>(row)] ? row : -1);
}

bool FileRowsModel::isSelected(int row) const
{
    return row >= 0 && row < Count() && selected_[static_cast<std::size_t>(row)];
}

int FileRowsModel::selectNamed(const QString& name)
{
    int found = -1;
    if (!name.isEmpty()) {
        for (int i = 0; i < Count(); ++i) {
            const auto& row = *rows_[static_cast<std::size_t>(i)];
            if (!row.IsParent() && row.Name().compare(name, Qt::CaseInsensitive) == 0) {
                found = i;
                break;
            }
        }
    }
    if (found < 0 && Count() > 0) {
        // Inside a folder the first row is "..", so a name that is not found selects that.
        found = 0;
    }
    // On an empty list found is still -1, which makes select clear the selection.
    select(found);
    return found;
}

QList<FolderEntry> FileRowsModel::SelectedEntries() const
{
    QList<FolderEntry> entries;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // The ".." row may be selected but has no entry, hence the second test.
        if (selected_[i] && rows_[i]->Entry()) {
            entries.append(*rows_[i]->Entry());
        }
    }
    return entries;
}

std::optional<FolderEntry> FileRowsModel::CurrentEntry() const
{
    // At returns null for -1, so having no current row needs no check of its own.
    const auto row = At(current_);
    return row ? row->Entry() : std::nullopt;
}

} // namespace Tarnivex::Files
