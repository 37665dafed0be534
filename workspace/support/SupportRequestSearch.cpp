/*
 * Shows a subset of another list model by keeping the accepted source row numbers in rows_, sorted
 * and without repeats. Reads map a shown position through rows_ and are answered by the source,
 * whose row signals keep the numbers current. Single rows come or go through RefilterRow, which
 * finds their place by binary search, so renumbering has to be finished before any refilter. Moves
 * of several rows and source resets fall back on Rebuild.
 */
#include "SupportRequestSearch.h"

#include "SupportRequestItemViewModel.h"

#include "workspace/devices/ObjectListModel.h"

#include <algorithm>

namespace Tarnivex::Workspace {

SupportRequestSearch::SupportRequestSearch(ObjectListModel* source, QObject* parent)
    : QAbstractListModel(parent), source_(source)
{
    connect(source_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { OnInserted(first, last); });
    // Removal takes two steps: shown rows leave while the source still has them under their old
    // numbers, and the rest are renumbered once they are gone.
    connect(source_, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { OnAboutToBeRemoved(first, last); });
    connect(source_, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) { OnRemoved(first, last); });
    connect(source_, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int start, int end, const QModelIndex&, int destination) {
                OnMoved(start, end, destination);
            });
    connect(source_, &QAbstractItemModel::modelReset, this, [this] { Rebuild(); });
    Rebuild();
}

int SupportRequestSearch::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Size();
}

QVariant SupportRequestSearch::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= Size())
        return {};
    return source_->data(source_->index(rows_[static_cast<std::size_t>(index.row())]), role);
}

QHash<int, QByteArray> SupportRequestSearch::roleNames() const
{
    return source_->roleNames();
}

QObject* SupportRequestSearch::At(int index) const
{
    // An index out of range, negative ones included, throws here; get answers null instead.
    return source_->At(rows_.at(static_cast<std::size_t>(index)));
}

QObject* SupportRequestSearch::get(int index) const
{
    return index >= 0 && index < Size() ? At(index) : nullptr;
}

bool SupportRequestSearch::Matches(const SupportRequestItemViewModel& item, const QString& trimmed)
{
    return trimmed.isEmpty() || item.SearchKey().contains(trimmed, Qt::CaseInsensitive);
}

bool SupportRequestSearch::Accepts(int sourceRow) const
{
    const auto* item = qobject_cast<const SupportRequestItemViewModel*>(source_->At(sourceRow));
    return item && Matches(*item, text_);
}

int SupportRequestSearch::PositionOf(int sourceRow) const
{
    // With rows_ {1, 4, 7}, row 4 gives 1, row 5 gives 2 and row 9 gives 3, the size, so callers
    // check the result before using it as an index.
    return static_cast<int>(std::lower_bound(rows_.begin(), rows_.end(), sourceRow) - rows_.begin());
}

void SupportRequestSearch::SetText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == text_)
        return;
    text_ = trimmed;
    for (int row = 0; row < source_->Size(); ++row)
        RefilterRow(row);
}

void SupportRequestSearch::Refilter(const QObject* item)
{
    if (const int row = source_->IndexOf(item); row >= 0)
        RefilterRow(row);
}

void SupportRequestSearch::RefilterRow(int sourceRow)
{
    const int at = PositionOf(sourceRow);
    const bool shown = at < Size() && rows_[static_cast<std::size_t>(at)] == sourceRow;
    const bool wanted = Accepts(sourceRow);
    if (shown == wanted)
        return;
    if (wanted) {
        beginInsertRows({}, at, at);
        rows_.insert(rows_.begin() + at, sourceRow);
        endInsertRows();
    } else {
        beginRemoveRows({}, at, at);
        rows_.erase(rows_.begin() + at);
        endRemoveRows();
    }
    Q_EMIT countChanged();
}

void SupportRequestSearch::OnInserted(int first, int last)
{
    const int added = last - first + 1;
    // Shifting first keeps rows_ in current source numbers: with {0, 2}, a row inserted at 1 gives
    // {0, 3}, and if it matches, RefilterRow then makes {0, 1, 3}. The shift needs no signal, as
    // shown positions keep their items.
    for (int& row : rows_)
        if (row >= first)
            row += added;
    for (int row = first; row <= last; ++row)
        RefilterRow(row);
}

void SupportRequestSearch::OnAboutToBeRemoved(int first, int last)
{
    const int from = PositionOf(first);
    // The end is exclusive: with {1, 3, 4, 6}, removing rows 3 to 4 gives 1 and 3, so shown rows 1
    // and 2 go.
    const int to = PositionOf(last + 1);
    if (from == to)
        return;
    beginRemoveRows({}, from, to - 1);
    rows_.erase(rows_.begin() + from, rows_.begin() + to);
    endRemoveRows();
    Q_EMIT countChanged();
}

void SupportRequestSearch::OnRemoved(int first, int last)
{
    const int removed = last - first + 1;
    // Rows inside the range have already left rows_: {1, 6} becomes {1, 4} after rows 3 to 4 went.
    for (int& row : rows_)
        if (row > last)
            row -= removed;
}

void SupportRequestSearch::OnMoved(int start, int end, int destination)
{
    if (start != end) {
        Rebuild();
        return;
    }
    // Where the moved row lands, counted after the move, and where every other row goes.
    const int landed = destination > start ? destination - 1 : destination;
    // Qt counts the destination before the move: start 1 and destination 4 land at 3, and rows 2
    // and 3 become 1 and 2.
    const auto moved = [&](int row) {
        if (row == start)
            return landed;
        if (start < row && row <= landed)
            return row - 1;
        if (landed <= row && row < start)
            return row + 1;
        return row;
    };
    const int from = PositionOf(start);
    const bool shown = from < Size() && rows_[static_cast<std::size_t>(from)] == start;
    std::vector<int> after(rows_.size());
    std::transform(rows_.begin(), rows_.end(), after.begin(), moved);
    // Mapping can break the ascending order that PositionOf relies on: for that move {0, 1, 3}
    // becomes {0, 3, 2}, sorted to {0, 2, 3}.
    std::sort(after.begin(), after.end());
    if (!shown) {
        // The shown rows keep their order among themselves.
        rows_ = std::move(after);
        return;
    }
    const int to = static_cast<int>(std::lower_bound(after.begin(), after.end(), landed) - after.begin());
    // The item passed hidden rows alone, so no shown position changes, and beginMoveRows refuses a
    // move onto its own place.
    if (to == from) {
        rows_ = std::move(after);
        return;
    }
    // beginMoveRows too counts before the move, so a move down needs one more: from 1 to 2 is
    // passed as 3.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    rows_ = std::move(after);
    endMoveRows();
}

void SupportRequestSearch::Rebuild()
{
    beginResetModel();
    rows_.clear();
    for (int row = 0; row < source_->Size(); ++row)
        if (Accepts(row))
            rows_.push_back(row);
    endResetModel();
    Q_EMIT countChanged();
}

} // namespace Tarnivex::Workspace
