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
    if (!question.StartFolder.isEmpty())
        properties.insert(QStringLiteral("currentFolder"), QUrl::fromLocalFile(question.StartFolder));
    // The answer comes from within the dialog's own handler, which still runs on it when this resumes: the
    // dialog goes once that handler has returned.
    const auto later = [](QObject* object) { object->deleteLater(); };
    std::unique_ptr<QObject, decltype(later)> dialog(component.createWithInitialProperties(properties),
                                                     later);
    if (!dialog)
        throw Core::InvalidOperationError("Dialogue d'enregistrement non construit : " +
                                          component.errorString().toStdString());
    // Once the dialog is in save mode, where the suggested file need not exist yet.
    const QString folder = question.StartFolder.isEmpty() ? QString() : question.StartFolder + u'/';
    dialog->setProperty("selectedFile", QUrl::fromLocalFile(folder + question.SuggestedName));
    CaptureDialogAnswer answer;
    QObject::connect(dialog.get(), SIGNAL(answered(QUrl)), &answer, SLOT(Take(QUrl)));
    QMetaObject::invokeMethod(dialog.get(), "open");
    // A dialog that could not be shown never answers.
    if (!dialog->property("visible").toBool())
        throw Core::InvalidOperationError("Dialogue d'enregistrement non ouvert.");
    const QUrl file = co_await qCoro(&answer, &CaptureDialogAnswer::answered);
    if (file.isEmpty())
        co_return std::nullopt;
    co_return file.toLocalFile();
}

} // namespace Tarnivex::Views
