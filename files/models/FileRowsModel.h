#pragma once

#include "FileRowViewModel.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqml.h>

#include <memory>
#include <vector>

namespace Tarnivex::Files {

// The rows of one pane as a list model, with the pane's selection: a click selects one row, Ctrl adds or
// removes a row, Shift selects the range from the last clicked row. `currentIndex` is the primary row.
class FileRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the pane model")
    Q_PROPERTY(int count READ Count NOTIFY countChanged FINAL)
    Q_PROPERTY(int currentIndex READ CurrentIndex NOTIFY currentIndexChanged FINAL)

public:
    enum Role {
        IconRole = Qt::UserRole + 1,
        NameRole,
        SizeLabelRole,
        ModifiedLabelRole,
        IsParentRole,
        IsFileRole,
        SelectedRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void Reset(std::vector<std::shared_ptr<const FileRowViewModel>> rows);
    void Clear() { Reset({}); }
    const std::vector<std::shared_ptr<const FileRowViewModel>>& Rows() const { return rows_; }
    std::shared_ptr<const FileRowViewModel> At(int row) const;
    int Count() const { return static_cast<int>(rows_.size()); }
    int CurrentIndex() const { return current_; }

    // A click on a row with the modifiers held; -1 clears the selection.
    Q_INVOKABLE void select(int row, bool control = false, bool shift = false);
    Q_INVOKABLE bool isSelected(int row) const;
    // The row named `name` ignoring case (".." left out), else the first row; nothing on an empty list.
    Q_INVOKABLE int selectNamed(const QString& name);

    // The entries of the selected rows in row order, ".." left out.
    QList<FolderEntry> SelectedEntries() const;
    // The entry of the primary row, or none when there is none or it is "..".
    std::optional<FolderEntry> CurrentEntry() const;

Q_SIGNALS:
    void countChanged();
    void currentIndexChanged();
    void selectionChanged();

private:
    void SetCurrent(int row);
    void SetSelected(std::vector<bool> selected);

    std::vector<std::shared_ptr<const FileRowViewModel>> rows_;
    std::vector<bool> selected_;
    int current_ = -1;
    int anchor_ = -1;
};

} // namespace Tarnivex::Files
