/*
 * Exposes the job view models to QML as a list with the single role `job`. Its value is the job
 * object itself, so a delegate binds to the job's own properties and a change inside a job needs
 * no dataChanged here.
 */
#pragma once

#include "CopyJobViewModel.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QtQml/qqml.h>

namespace Tarnivex::Files {

// The commander's copy jobs in creation order; a job stays until it is dismissed.
class CopyJobsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the commander model")
    Q_PROPERTY(int count READ Count NOTIFY countChanged FINAL)

public:
    enum Role { JobRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override { return {{JobRole, "job"}}; }

    int Count() const { return static_cast<int>(jobs_.size()); }
    const QList<CopyJobViewModel*>& Jobs() const { return jobs_; }
    Q_INVOKABLE Tarnivex::Files::CopyJobViewModel* at(int row) const;
    void Append(CopyJobViewModel* job);
    void Remove(CopyJobViewModel* job);

Q_SIGNALS:
    void countChanged();

private:
    // Plain pointers that the model never deletes: a job must be removed here before it is
    // destroyed.
    QList<CopyJobViewModel*> jobs_;
};

} // namespace Tarnivex::Files
