/*
 * Runs the console from process start to exit code. Main first takes the single-instance handle
 * and returns at once if another console holds it; then it sets the language and the settings Qt
 * reads at construction, and only after that creates the application and enters its event loop.
 * The local handle in Main owns the instance, while the file-level pointer merely lends it to
 * callers of Instance. On the way out the App goes first, then the Qt application, then the
 * handle.
 */
#include "app/shell/Program.h"

#include "app/shell/App.h"
#include "app/shell/LinuxDesktopEntry.h"
#include "app/shell/LocalFiles.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/StartTrace.h"
#include "app/window/MainWindowRenderer.h"
#include "core/ErrorSink.h"
#include "core/Trace.h"
#include "core/UnexpectedErrors.h"
#include "localization/ConsoleLanguage.h"
#include "localization/ConsoleTexts.h"
#include "localization/PrivateFolders.h"
#include "server/http/ServerHttp.h"

#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QQuickWindow>
#include <QStandardPaths>

#include <memory>

namespace Tarnivex::App {
namespace {

// Does not own the object; it is null before the handle is acquired and again once the event loop
// has ended.
SingleInstance* instance = nullptr;

// Errors that escape an event handler end here instead of unwinding through the toolkit.
class ConsoleApplication final : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;

    // Returning false marks the event as not handled, and the event loop carries on with the next
    // one.
    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QGuiApplication::notify(receiver, event);
        } catch (...) {
            Core::UnexpectedErrors::ReportUi(std::current_exception());
            return false;
        }
    }
};

} // namespace

SingleInstance* Program::Instance()
{
    return instance;
}

void Program::MakeCacheFolderPrivate()
{
    // Qt derives this location from the application name, so the name must be set before this
    // runs.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (folder.isEmpty())
        return;
    try {
        Localization::CreatePrivateFolders(folder);
        Localization::TightenPrivateFolder(folder);
    } catch (const std::exception& e) {
        Core::Trace(QStringLiteral("Dossier de cache laissé tel quel : ") + Core::MessageOf(e));
    }
}

int Program::Main(int argc, char** argv)
{
    // Changes the process environment, so it comes first, before anything that might start a child
    // process.
    LinuxDesktopEntry::KeepExtractionMode();
    auto single =
        SingleInstance::TryAcquire(QStringLiteral("Local\\Tarnivex.App"), SingleInstance::DefaultPipeName());
    if (!single)
        return 0; // the running console has been asked to come to the front
    instance = single.get();

    Localization::ConsoleTexts::Register();
    const auto& language = Localization::ConsoleLanguage::Shared().Start();
    Server::ServerHttp::SetDisplayLanguage(language.Tag());
    StartTrace::Mark("single instance and language");

    // The X11 class of every window is the application name; the instance name is RESOURCE_NAME.
    qputenv("RESOURCE_NAME", "kestova-console");
    // A platform already chosen by the user is kept; an empty variable counts as unset. Qt reads
    // it when the application object is built, so it must be set before that.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QLoggingCategory::setFilterRules(QStringLiteral("qt.*.debug=false\nqt.*.info=false"));
    QGuiApplication::setApplicationName(QStringLiteral("kestova-console"));
    QGuiApplication::setDesktopFileName(QStringLiteral("kestova-console"));
    MakeCacheFolderPrivate();
    // Applies only to windows created afterwards, hence before any exists.
    QQuickWindow::setDefaultAlphaBuffer(false);

    int code = 0;
    {
        // The block bounds the lifetimes: app is destroyed before application, and both before the
        // instance handle that app was given.
        ConsoleApplication application(argc, argv);
        StartTrace::Mark("application");
        if (MainWindowRenderer::Apply() == MainWindowRenderer::Choice::Software)
            Core::Trace(QStringLiteral(
                "Affichage sans processeur graphique : dessin des fenêtres par le processeur."));
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Kestova Console"));
        QFont font(QStringLiteral("Inter"));
        font.setPixelSize(14);
        QGuiApplication::setFont(font);
        QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/Tarnivex/App/assets/kestova-256.png")));
        QGuiApplication::setQuitOnLastWindowClosed(true);

        StartTrace::Mark("renderer, fonts and icon");
        App app(single.get(), LocalFiles::Of());
        app.OnFrameworkInitializationCompleted();
        code = application.exec();
        app.Exit();
    }
    // Cleared before the release so that Instance never hands out a disposed handle.
    instance = nullptr;
    single->Dispose();
    return code;
}

} // namespace Tarnivex::App
