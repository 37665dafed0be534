#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <optional>

class QQmlEngine;
class QWindow;

namespace Tarnivex::Views {

// What the screenshot's save dialog is asked.
struct CaptureSaveQuestion {
    QString Title;
    QString SuggestedName;
    QString DefaultExtension;
    QString FileTypeName;
    QString Pattern;
    // The user's pictures folder, or empty.
    QString StartFolder;
    bool ConfirmOverwrite = true;
};

// Asks where a screenshot goes; none when the technician cancels.
class ICaptureSaveDialog {
public:
    virtual ~ICaptureSaveDialog() = default;
    virtual QCoro::Task<std::optional<QString>> AskAsync(QWindow* parent, CaptureSaveQuestion question) = 0;
};

// Hands the QML dialog's one answer to the waiting operation.
class CaptureDialogAnswer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    Q_SLOT void Take(const QUrl& file) { Q_EMIT answered(file); }
    Q_SIGNAL void answered(const QUrl& file);
};

// The save dialog of the platform through Qt Quick's FileDialog (qml/CaptureSaveDialog.qml).
class QmlCaptureSaveDialog final : public ICaptureSaveDialog {
public:
    explicit QmlCaptureSaveDialog(QQmlEngine& engine) : engine_(engine) {}
    QCoro::Task<std::optional<QString>> AskAsync(QWindow* parent, CaptureSaveQuestion question) override;

private:
    QQmlEngine& engine_;
};

} // namespace Tarnivex::Views
