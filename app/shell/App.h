#pragma once

#include "app/shell/LocalFiles.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlApplicationEngine>

#include <memory>

namespace Tarnivex::App {

class AppServices;
class ConsoleClosing;
class ErrorLog;
class MainWindow;
class MainWindowViewModel;
class MessageViewModel;
class Navigator;
class SingleInstance;

// The application once the toolkit runs: opens the main window, installs the handlers of unexpected
// errors, writes the desktop entry, builds the services and the navigator, listens for activation, and
// opens the console; at exit it takes everything down in order.
class App final : public QObject {
    Q_OBJECT
public:
    // `local`: the files of the whole run; the error log among them is the one every error goes to.
    App(SingleInstance* instance, LocalFiles local);
    ~App() override;

    // The start-up sequence, once the application object exists.
    void OnFrameworkInitializationCompleted();
    // The exit sequence: the navigator, then a token refresh in flight (at most 5 s, events still
    // processed), then the services.
    void Exit();

    MainWindowViewModel& WindowModel() const { return *windowModel_; }
    Navigator* GetNavigator() const { return navigator_.get(); }
    MainWindow* Window() const { return window_; }

private:
    QCoro::Task<> BuildAsync();
    QCoro::Task<> StartAsync();
    void ShowUpdateProgress(const QString& text);
    void WatchUnexpectedErrors();

    SingleInstance* instance_;
    std::unique_ptr<MainWindowViewModel> windowModel_;
    std::unique_ptr<MessageViewModel> message_;
    QQmlApplicationEngine engine_;
    MainWindow* window_ = nullptr;
    LocalFiles local_;
    std::shared_ptr<ErrorLog> log_;
    std::unique_ptr<AppServices> services_;
    std::unique_ptr<Navigator> navigator_;
    ConsoleClosing* closing_ = nullptr;
    bool consoleOpened_ = false;
};

} // namespace Tarnivex::App
