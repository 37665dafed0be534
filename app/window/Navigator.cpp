/*
 * Moves the window between the connecting, sign-in and home pages, one at a time. Each new page
 * goes through Navigate, which disposes the one that leaves. Start picks the first page by whether
 * a stored session was found; a sign-out or an ended session leads back to sign-in. Once disposed,
 * it shows no further page.
 */
#include "app/window/Navigator.h"
#include "core/OwnerGuard.h"

#include "app/shell/AppServices.h"
#include "app/shell/StartTrace.h"
#include "app/window/ConnectingViewModel.h"
#include "app/window/HomeViewModel.h"
#include "app/window/MainWindowViewModel.h"
#include "app/window/NavigatorLoginHost.h"
#include "core/TimeSource.h"
#include "core/UnexpectedErrors.h"
#include "localization/AuthTexts.h"
#include "localization/ConsoleLanguage.h"
#include "localization/LoginTexts.h"
#include "localization/ShellTexts.h"
#include "server/auth/TokenManager.h"
#include "views/signin/LoginViewModel.h"

#include <QScopeGuard>

#include <stdexcept>

namespace Tarnivex::App {

Navigator::Navigator(MainWindowViewModel* window, AppServices* services, OpenUriFunction openUri)
    : window_(window), services_(services), openUri_(std::move(openUri))
{
    if (!window)
        throw std::invalid_argument("window");
    if (!services)
        throw std::invalid_argument("services");
    if (!openUri_)
        throw std::invalid_argument("openUri");
    // The token manager raises its events on any thread: each is posted to this object's thread.
    auto* tokens = &services_->TokenManager();
    connect(tokens, &Server::TokenManager::SessionEnded, this, &Navigator::OnSessionEnded,
            Qt::QueuedConnection);
    connect(tokens, &Server::TokenManager::ClientOutdated, this, &Navigator::OnClientOutdated,
            Qt::QueuedConnection);
}

Navigator::~Navigator()
{
    Dispose();
}

QString Navigator::SessionEndedMessage() const
{
    return Localization::LoginTexts::SessionEnded();
}

void Navigator::Navigate(QObject* page)
{
    // A page made once the navigation was disposed (by a sign-out that ended later) is never shown.
    if (disposed_) {
        delete page;
        return;
    }
    // A QPointer turns null if disposing the page also deletes it, and the later deletion is then
    // skipped.
    QPointer<QObject> leaving = page_;
    if (auto* base = qobject_cast<Core::ViewModelBase*>(leaving.data()))
        base->Dispose();
    page_ = page;
    if (window_)
        window_->SetCurrentPage(page);
    // The view of the page that left may still be bound to it until the event loop runs again.
    if (leaving)
        leaving->deleteLater();
}

void Navigator::Start()
{
    const bool stored = services_->TokenManager().LoadStoredSession();
    StartTrace::Mark("stored session looked up");
    if (stored)
        ShowConnecting();
    else
        ShowLogin();
}

void Navigator::ShowConnecting()
{
    auto* page = new ConnectingViewModel(
        *this, ConnectingClock ? *ConnectingClock : Core::TimeSource::System(), ConnectingRandom);
    // Made current before it runs: a QCoro task starts at once, and if it moved on to another page
    // first, this call would put the connecting page back over it.
    Navigate(page);
    Core::FireAndForget(page->RunAsync(page->PageToken()));
}

void Navigator::ShowLogin(std::optional<QString> message)
{
    // A sign-in page already shown is kept, along with its state. A new message replaces its
    // information text; without one the old text stays.
    if (auto* login = qobject_cast<Server::LoginViewModel*>(page_.data())) {
        if (message)
            login->SetInformationMessage(*message);
        return;
    }
    auto* login = new Server::LoginViewModel(std::make_unique<NavigatorLoginHost>(*this),
                                             services_->TokenManager().Email(), std::move(message));
    StartTrace::Mark("sign-in model");
    Navigate(login);
}

void Navigator::ShowHome(const Contracts::AppUserProfile& profile)
{
    services_->ConsoleLanguage().Adopt(profile.PreferredLanguage());
    // Built before the current page goes, so that a failure leaves the current page in place.
    QObject* home = HomeFactory ? HomeFactory(*this, profile) : new HomeViewModel(*this, profile);
    Navigate(home);
}

QCoro::Task<> Navigator::SignOutAsync()
{
    // The navigator may be destroyed during any wait below, so its members are used after a wait
    // only once this watch shows it still exists.
    const Core::OwnerWatch owner(this);
    ++signingOut_;
    // Runs on every way out, an exception included. A count lets sign-outs overlap: two make it 2,
    // and it is 0 again only when both have ended.
    const auto over = qScopeGuard([this, &owner] {
        if (!owner.Gone())
            --signingOut_;
    });
    if (CloseScreenViews) {
        // The copy keeps the function and its captures alive through the wait, even if the member
        // goes meanwhile.
        auto close = CloseScreenViews;
        co_await close();
        if (owner.Gone())
            co_return;
    }
    // Read before the tokens are given up, since the user may not be known afterwards.
    std::optional<QUuid> technician;
    if (const auto user = services_->TokenManager().User())
        technician = user->Id();
    co_await services_->TokenManager().SignOutAsync();
    if (owner.Gone())
        co_return;
    // Shown before the chat histories are deleted, so that the deletion does not hold up the
    // sign-in page.
    ShowLogin();
    if (technician) {
        co_await services_->DeleteChatHistoriesAsync(*technician);
    }
}

// A call already queued when Dispose disconnects can still be delivered, hence the test of
// disposed_.
void Navigator::OnSessionEnded()
{
    if (!disposed_)
        ShowLogin(SessionEndedMessage());
}

void Navigator::OnClientOutdated()
{
    if (!disposed_ && window_)
        window_->SetNotice(Localization::ShellTexts::NewerVersionRequired() + u' ' +
                           Localization::AuthTexts::ClientOutdated());
}

void Navigator::Dispose()
{
    if (disposed_)
        return;
    disposed_ = true;
    disconnect(&services_->TokenManager(), nullptr, this, nullptr);
    QPointer<QObject> leaving = page_;
    // Cleared first, so that code reached from the page's own Dispose finds no current page.
    page_ = nullptr;
    if (auto* base = qobject_cast<Core::ViewModelBase*>(leaving.data()))
        base->Dispose();
    if (window_)
        window_->SetCurrentPage(nullptr);
    // The window has already let go of the page, so it is deleted at once instead of through the
    // event loop as in Navigate; null is harmless here.
    delete leaving.data();
}

} // namespace Tarnivex::App
