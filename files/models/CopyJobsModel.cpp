/*
 * Keeps views in step with the job list: each insertion or removal is announced around the change
 * to `jobs_`, and countChanged follows once the change is complete.
 */
#include "CopyJobsModel.h"

namespace Tarnivex::Files {

int CopyJobsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Count();
}

QVariant CopyJobsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= Count() || role != JobRole) {
        return {};
    }
    return QVariant::fromValue(jobs_.at(index.row()));
}

CopyJobViewModel* CopyJobsModel::at(int row) const
{
    return row >= 0 && row < Count() ? jobs_.at(row) : nullptr;
}

void CopyJobsModel::Append(CopyJobViewModel* job)
{
    beginInsertRows({}, Count(), Count());
    jobs_.append(job);
    endInsertRows();
    Q_EMIT countChanged();
}

void CopyJobsModel::Remove(CopyJobViewModel* job)
{
    // A job that is not listed is ignored, so a second removal does nothing; the job object itself
    // is left alive.
    const auto row = jobs_.indexOf(job);
    if (row < 0) {
        return;
    }
    beginRemoveRows({}, static_cast<int>(row), static_cast<int>(row));
    jobs_.removeAt(row);
    endRemoveRows();
    Q_EMIT countChanged();
}

} // namespace Tarnivex::Files
