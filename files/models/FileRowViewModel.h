#pragma once

#include "files/sides/IFileSide.h"

#include <QString>

#include <memory>
#include <optional>

namespace Tarnivex::Files {

// One row of a pane: an entry of the listing, or the shared parent-folder row. Immutable once made.
class FileRowViewModel {
public:
    explicit FileRowViewModel(FolderEntry entry);

    // The one ".." row.
    static const std::shared_ptr<const FileRowViewModel>& Parent();

    const std::optional<FolderEntry>& Entry() const { return entry_; }
    bool IsParent() const { return isParent_; }
    const QString& Name() const { return name_; }
    const QString& Icon() const { return icon_; }
    const QString& SizeLabel() const { return sizeLabel_; }
    const QString& ModifiedLabel() const { return modifiedLabel_; }

private:
    FileRowViewModel() = default;

    std::optional<FolderEntry> entry_;
    bool isParent_ = false;
    QString name_;
    QString icon_;
    QString sizeLabel_;
    QString modifiedLabel_;
};

} // namespace Tarnivex::Files
