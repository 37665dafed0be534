#include "views/screen/CaptureSaveDialog.h"

#include "core/Errors.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QWindow>
#include <qcoro/qcorosignal.h>

#include <memory>

namespace Tarnivex::Views {

QCoro::Task<std::optional<QString>> QmlCaptureSaveDialog::AskAsync(QWindow* parent,
                                                                   CaptureSaveQuestion question)
{
    QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/Tarnivex/Views/CaptureSaveDialog.qml")));
    QVariantMap properties{
        {QStringLiteral("title"), question.Title},
        {QStringLiteral("nameFilters"),
         QStringList{question.FileTypeName + QStringLiteral(" (") + question.Pattern + QStringLiteral(")")}},
        {QStringLiteral("defaultSuffix"), question.DefaultExtension},
        {QStringLiteral("parentWindow"), QVariant::fromValue(parent)},
    };
    if (!question.StartFolder.isEmpty()) {
        properties.insert(QStringLiteral("currentFolder"), QUrl::fromLocalFile(question.StartFolder));
        properties.insert(QStringLiteral("selectedFile"),
                          QUrl::fromLocalFile(question.StartFolder + u'/' + question.SuggestedName));
    } else {
        properties.insert(QStringLiteral("selectedFile"), QUrl::fromLocalFile(question.SuggestedName));
    }
    std::unique_ptr<QObject> dialog(component.createWithInitialProperties(properties));
    if (!dialog)
        throw Core::InvalidOperationError("Dialogue d'enregistrement non construit : " +
                                          component.errorString().toStdString());
    CaptureDialogAnswer answer;
    QObject::connect(dialog.get(), SIGNAL(answered(QUrl)), &answer, SLOT(Take(QUrl)));
    QMetaObject::invokeMethod(dialog.get(), "open");
    const QUrl file = co_await qCoro(&answer, &CaptureDialogAnswer::answered);
    if (file.isEmpty())
        co_return std::nullopt;
    co_return file.toLocalFile();
}

} // namespace Tarnivex::Views
