/*
 * Prepares the texts and icon name of a row once, at construction, so that the list model can hand
 * them out without formatting again.
 */
#include "FileRowViewModel.h"

#include "localization/CurrentLanguage.h"
#include "localization/FileSize.h"

#include <QLocale>

namespace Tarnivex::Files {

FileRowViewModel::FileRowViewModel(FolderEntry entry)
    : name_(entry.Name), icon_(entry.IsFile ? QStringLiteral("fichier") : QStringLiteral("dossier"))
{
    // A folder keeps an empty size label, and an entry without a modification time an empty date
    // label.
    if (entry.IsFile) {
        sizeLabel_ = Localization::FileSize::Format(entry.Size);
    }
    if (entry.Modified) {
        modifiedLabel_ = Localization::CurrentLanguage::FormatLocale().toString(
            entry.Modified->ToQDateTime().toLocalTime(), QLocale::ShortFormat);
    }
    // Moved last, since the labels above still read from entry.
    entry_ = std::move(entry);
}

const std::shared_ptr<const FileRowViewModel>& FileRowViewModel::Parent()
{
    static const std::shared_ptr<const FileRowViewModel> parent = [] {
        // Plain new is used because make_shared cannot reach the private constructor. The row has
        // no entry, which keeps it out of file operations built on selected entries.
        std::shared_ptr<FileRowViewModel> row(new FileRowViewModel());
        row->isParent_ = true;
        row->name_ = QStringLiteral("..");
        row->icon_ = QStringLiteral("dossier-parent");
        return std::shared_ptr<const FileRowViewModel>(std::move(row));
    }();
    return parent;
}

} // namespace Tarnivex::Files
