#pragma once

#include "core/ViewModelBase.h"

#include <QPointer>
#include <QString>

namespace Tarnivex::App {

// The main window's model: the page it shows and the notice above it. The window picks a page's view
// by the page model's type (`currentPageType`, the C++ class name), as data templates would.
class MainWindowViewModel : public Core::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the shell")
    Q_PROPERTY(QObject* currentPage READ CurrentPage NOTIFY currentPageChanged FINAL)
    Q_PROPERTY(QString currentPageType READ CurrentPageType NOTIFY currentPageChanged FINAL)
    Q_PROPERTY(QString notice READ Notice NOTIFY noticeChanged FINAL)
    Q_PROPERTY(bool hasNotice READ HasNotice NOTIFY noticeChanged FINAL)
public:
    using Core::ViewModelBase::ViewModelBase;

    QObject* CurrentPage() const { return currentPage_; }
    QString CurrentPageType() const;
    // The window model does not own the page: the navigator (or start-up, for message pages) does.
    void SetCurrentPage(QObject* page);

    const QString& Notice() const { return notice_; }
    bool HasNotice() const { return !notice_.isEmpty(); }
    void SetNotice(const QString& notice);

Q_SIGNALS:
    void currentPageChanged();
    void noticeChanged();

private:
    QPointer<QObject> currentPage_;
    QString notice_;
};

} // namespace Tarnivex::App
