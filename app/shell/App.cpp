#include "app/shell/App.h"
#include "core/OwnerGuard.h"

#include "app/options/AppearanceOptionsStore.h"
#include "app/shell/AppServices.h"
#include "app/shell/ConsoleClosing.h"
#include "app/shell/ErrorLog.h"
#include "app/shell/LinuxDesktopEntry.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/StartTrace.h"
#include "app/window/MainWindow.h"
#include "app/window/MainWindowViewModel.h"
#include "app/window/MessageViewModel.h"
#include "app/window/Navigator.h"
#include "core/PostToMain.h"
#include "core/UnexpectedErrors.h"
#include "localization/ShellTexts.h"
#include "server/auth/TokenManager.h"
#include "themes/ArtImageProvider.h"
#include "themes/PortalColorScheme.h"
#include "themes/ThemeApplication.h"
#include "themes/ThemeEngine.h"
#include "themes/ThemeManager.h"
#include "update/AppUpdate.h"
#include "views/signin/LoginViewModel.h"

#include <QCoroFuture>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

#include <stdexcept>

namespace Tarnivex::App {

using namespace std::chrono_literals;
using Localization::ShellTexts;

App::App(SingleInstance* instance, LocalFiles local)
    : instance_(instance), windowModel_(std::make_unique<MainWindowViewModel>()), local_(std::move(local)),
      log_(local_.Errors)
{
}

App::~App() = default;

void App::OnFrameworkInitializationCompleted()
{
    // The sign-in page's backdrop takes longer to draw than the rest of the page to build: it is drawn on
    // another thread while the window and the services are made.
    Themes::ArtImageProvider::PrepareWaves();
    // The saved theme is in force before the first window exists. The desktop counts as light until its
    // colour-scheme portal answers.
    auto* portal =
        new Themes::PortalColorScheme(QDBusConnection::sessionBus(), std::chrono::seconds(3), this);
    auto* themed = new Themes::ThemeApplication(portal, this);
    Themes::ThemeManager::Current().Start(themed, local_.Appearance->Load());

    StartTrace::Mark("theme");
    engine_.addImportPath(QStringLiteral("qrc:/"));
    Themes::ThemeEngine::Install(engine_);
    StartTrace::Mark("theme engine");
    engine_.setInitialProperties({{QStringLiteral("vm"), QVariant::fromValue(windowModel_.get())}});
    engine_.load(QUrl(QStringLiteral("qrc:/Tarnivex/App/MainWindow.qml")));
    auto* window =
        engine_.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine_.rootObjects()[0]);
    if (!window)
        throw std::runtime_error("La fenêtre principale n'a pas pu être créée.");
    StartTrace::Mark("main window loaded");
    StartTrace::WatchFrames(*window);
    window_ = new MainWindow(window);

    WatchUnexpectedErrors();
    LinuxDesktopEntry::Install(*log_);

    window->show();
    StartTrace::Mark("window shown");
    Core::FireAndForget(BuildAsync());
}

void App::WatchUnexpectedErrors()
{
    const ErrorLog* log = log_.get();
    QPointer<MainWindowViewModel> model = windowModel_.get();
    Core::UnexpectedErrors::SetUiHandler([log, model](std::exception_ptr error) {
        log->Write(QStringLiteral("interface"), error);
        if (model)
            model->SetNotice(ShellTexts::UnexpectedError(log->Path()));
    });
    Core::UnexpectedErrors::SetTaskHandler(
        [log](std::exception_ptr error) { log->Write(QStringLiteral("tâche"), error); });
    Core::UnexpectedErrors::InstallFatalHandler(*log);
}

QCoro::Task<> App::BuildAsync()
{
    const Core::OwnerWatch owner(this);
    std::unique_ptr<AppServices> services;
    try {
        services = co_await AppServices::CreateDefaultAsync(local_);
    } catch (const std::invalid_argument& e) {
        if (owner.Gone())
            co_return;
        message_ = std::make_unique<MessageViewModel>(ShellTexts::InvalidConfiguration(),
                                                      QString::fromUtf8(e.what()));
        windowModel_->SetCurrentPage(message_.get());
        co_return;
    }
    if (owner.Gone())
        co_return;
    StartTrace::Mark("services");
    services_ = std::move(services);

    navigator_ = std::make_unique<Navigator>(
        windowModel_.get(), services_.get(),
        [](QUrl address) -> QCoro::Task<bool> { co_return QDesktopServices::openUrl(address); });
    QPointer<MainWindow> window = window_;
    navigator_->MainWindowHandle = [window] { return window ? window->NativeHandle() : quintptr(0); };

    navigator_->CloseScreenViews = [] {
        return ConsoleClosing::CloseScreenViewsAsync(ConsoleClosing::CloseLimit);
    };
    closing_ = new ConsoleClosing(*window_, services_->Sessions(), this);

    if (instance_) {
        instance_->StartListening([window] {
            Core::PostToMain(window.data(), [window] {
                if (window)
                    window->BringToFront();
            });
        });
    }
    co_await StartAsync();
}

QCoro::Task<> App::StartAsync()
{
    QPointer<App> self(this);
    const Core::OwnerWatch owner(this);
    consoleOpened_ = false;
    const ErrorLog* log = log_.get();
    AppUpdate update;
    // Progress may come from download threads; a text that arrives once the console is open is dropped.
    const bool installing = co_await update.TryInstallLatestAsync(
        [self](QString text) {
            Core::PostToMain([self, text] {
                if (self)
                    self->ShowUpdateProgress(text);
            });
        },
        [log](const QString& category, std::exception_ptr error) { log->Write(category, error); });
    if (owner.Gone() || installing)
        co_return; // the updated console replaces this process
    consoleOpened_ = true;
    StartTrace::Mark("update check");
    navigator_->Start();
    StartTrace::MarkPageShown("navigator started");
    // A remembered session opens on the connecting page: the backdrop drawn for the sign-in page is not
    // kept for a sign-out that may never come.
    if (!qobject_cast<Server::LoginViewModel*>(navigator_->CurrentPage()))
        Themes::ArtImageProvider::ForgetWaves();
}

void App::ShowUpdateProgress(const QString& text)
{
    if (consoleOpened_)
        return;
    auto page = std::make_unique<MessageViewModel>(ShellTexts::UpdateTitle(), text);
    windowModel_->SetCurrentPage(page.get());
    message_ = std::move(page);
}

void App::Exit()
{
    if (!navigator_)
        return; // the invalid-configuration page: nothing was built that needs taking down
    navigator_->Dispose();
    // Waiting runs a nested event loop, so the window and the network go on while the refresh ends.
    QCoro::waitFor(services_->TokenManager().WaitForPendingRefreshAsync(5s));
    navigator_.reset();
    services_.reset();
}

} // namespace Tarnivex::App
