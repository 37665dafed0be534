#pragma once

#include "views/screen/ScreenViewRequest.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;

namespace Tarnivex::Views {

// The inventory of the customer's computer (qml/ComputerInfoLayout.qml, bound to this object as `model`):
// loaded when the window opens and again on each refresh, copied as a plain-text report. A failed load
// keeps what was shown and says why in red; the copy waits for a first successful load.
class ComputerInfoWindow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened by a screen view.")
    Q_PROPERTY(QString heading READ Heading NOTIFY shownChanged FINAL)
    Q_PROPERTY(QString subtitle READ Subtitle NOTIFY shownChanged FINAL)
    Q_PROPERTY(QVariantList sections READ Sections NOTIFY shownChanged FINAL)
    Q_PROPERTY(bool copyEnabled READ CopyEnabled NOTIFY shownChanged FINAL)
    Q_PROPERTY(bool refreshEnabled READ RefreshEnabled NOTIFY statusChanged FINAL)
    Q_PROPERTY(QString status READ Status NOTIFY statusChanged FINAL)
    Q_PROPERTY(bool statusError READ StatusError NOTIFY statusChanged FINAL)

public:
    // A missing loader is an argument error. The window is centred on its owner (none: unowned).
    ComputerInfoWindow(QQmlEngine& engine, ScreenViewRequest::ComputerInfoLoader loader, QWindow* owner);
    ~ComputerInfoWindow() override;

    // Shows the window; its first showing loads.
    void Show();
    void Raise();
    void Close();
    QQuickWindow* Window() const { return window_.data(); }

    QCoro::Task<void> LoadAsync();
    void Copy();

    const QString& Heading() const { return heading_; }
    const QString& Subtitle() const { return subtitle_; }
    const QVariantList& Sections() const { return sections_; }
    bool CopyEnabled() const { return shown_.has_value(); }
    bool RefreshEnabled() const { return !loading_; }
    const QString& Status() const { return status_; }
    bool StatusError() const { return statusError_; }

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void copy() { Copy(); }
    Q_INVOKABLE void close() { Close(); }

Q_SIGNALS:
    void shownChanged();
    void statusChanged();
    // The window was closed (by the technician or by the view's stop).
    void closed();

private:
    void ShowInfo(const Contracts::ComputerInfoDto& info);
    void ShowStatus(const QString& text, bool error);

    ScreenViewRequest::ComputerInfoLoader loader_;
    QPointer<QQuickWindow> window_;
    std::optional<Contracts::ComputerInfoDto> shown_;
    QString heading_;
    QString subtitle_;
    QVariantList sections_;
    QString status_;
    bool statusError_ = false;
    bool loading_ = false;
    bool opened_ = false;
    bool closed_ = false;
};

} // namespace Tarnivex::Views
