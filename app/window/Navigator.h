#pragma once

#include "app/window/MainWindowViewModel.h"
#include "contracts/SignInContracts.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace Tarnivex::Core {
class TimeSource;
} // namespace Tarnivex::Core

namespace Tarnivex::App {

class AppServices;

// Decides which page the main window shows (connecting, sign-in, home, message), owns that page, and
// follows the two session events of the token manager. A page model lives exactly as long as it is shown.
class Navigator final : public QObject {
    Q_OBJECT
public:
    using OpenUriFunction = std::function<QCoro::Task<bool>(QUrl)>;
    using CloseScreenViewsFunction = std::function<QCoro::Task<>()>;
    using WindowHandleFunction = std::function<quintptr()>;

    // Null arguments are std::invalid_argument naming "window", "services" or "openUri".
    Navigator(MainWindowViewModel* window, AppServices* services, OpenUriFunction openUri);
    ~Navigator() override;

    MainWindowViewModel& Window() const { return *window_; }
    AppServices& Services() const { return *services_; }
    const OpenUriFunction& OpenUri() const { return openUri_; }
    CloseScreenViewsFunction CloseScreenViews;
    WindowHandleFunction MainWindowHandle = [] { return quintptr(0); };
    QString SessionEndedMessage() const;

    // Builds the home page; tests give their own.
    std::function<QObject*(Navigator&, const Contracts::AppUserProfile&)> HomeFactory;

    // The clock and the random draws of the connecting page; tests give their own.
    Core::TimeSource* ConnectingClock = nullptr;
    std::function<double()> ConnectingRandom;

    // The connecting page when a stored session was loaded, else the sign-in page.
    void Start();
    void ShowConnecting();
    void ShowLogin(std::optional<QString> message = std::nullopt);
    void ShowHome(const Contracts::AppUserProfile& profile);
    QCoro::Task<> SignOutAsync();
    // True from a sign-out's start until its last step (the technician's stored chats deleted) is over.
    bool IsSigningOut() const { return signingOut_ > 0; }
    // Detaches from the token manager and disposes the current page. Only the first call does anything.
    void Dispose();

    QObject* CurrentPage() const { return page_; }

private:
    void Navigate(QObject* page);
    void OnSessionEnded();
    void OnClientOutdated();

    QPointer<MainWindowViewModel> window_;
    AppServices* services_;
    OpenUriFunction openUri_;
    QPointer<QObject> page_;
    bool disposed_ = false;
    int signingOut_ = 0;
};

} // namespace Tarnivex::App
