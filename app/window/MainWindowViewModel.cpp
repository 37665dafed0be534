/*
 * Keeps the shown page and the notice, and signals the bindings only on a change.
 */
#include "app/window/MainWindowViewModel.h"

namespace Tarnivex::App {

QString MainWindowViewModel::CurrentPageType() const
{
    return currentPage_ ? QString::fromLatin1(currentPage_->metaObject()->className()) : QString();
}

void MainWindowViewModel::SetCurrentPage(QObject* page)
{
    if (currentPage_ == page)
        return;
    currentPage_ = page;
    Q_EMIT currentPageChanged();
}

void MainWindowViewModel::SetNotice(const QString& notice)
{
    // QString treats null and empty as equal, so the second test lets a switch between them
    // through.
    if (notice_ == notice && notice_.isNull() == notice.isNull())
        return;
    notice_ = notice;
    Q_EMIT noticeChanged();
}

} // namespace Tarnivex::App
