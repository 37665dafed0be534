#include "DestinationLabels.h"

#include "localization/FilesTexts.h"

namespace Tarnivex::Workspace {

QString DestinationLabels::LabelOf(const QString& key)
{
    using Localization::FilesTexts;
    if (key == u"desktop")
        return FilesTexts::FolderDesktop();
    if (key == u"downloads")
        return FilesTexts::FolderDownloads();
    if (key == u"documents")
        return FilesTexts::FolderDocuments();
    if (key == u"clipboard")
        return FilesTexts::FolderClipboard();
    return FilesTexts::FolderUnknown();
}

} // namespace Tarnivex::Workspace
