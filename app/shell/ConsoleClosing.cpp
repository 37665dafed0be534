#include "app/shell/ConsoleClosing.h"

#include "app/window/MainWindow.h"
#include "core/OwnerGuard.h"
#include "core/PostToMain.h"
#include "core/SessionRegistry.h"
#include "core/UnexpectedErrors.h"
#include "views/screen/ScreenViewerView.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace Tarnivex::App {

ConsoleClosing::ConsoleClosing(MainWindow& window, Core::SessionRegistry& sessions, QObject* parent)
    : ConsoleClosing(
          window, sessions, &ConsoleClosing::CloseScreenViewsAsync,
          [] { return Views::ScreenViewerView::OpenViewCount(); }, [] { QCoreApplication::quit(); }, parent)
{
}

ConsoleClosing::ConsoleClosing(MainWindow& window, Core::SessionRegistry& sessions,
                               CloseViewsFunction closeViews, CountFunction openViews,
                               std::function<void()> quit, QObject* parent)
    : QObject(parent), window_(window), sessions_(sessions), closeViews_(std::move(closeViews)),
      openViews_(std::move(openViews)), quit_(std::move(quit))
{
    window_.SetCloseHandler([this] { return OnClosing(); });
}

QCoro::Task<> ConsoleClosing::CloseScreenViewsAsync(std::chrono::milliseconds limit)
{
    co_await Views::ScreenViewerView::CloseAllAsync(limit);
}

bool ConsoleClosing::OnClosing()
{
    if (!confirmed_ && (openViews_() > 0 || sessions_.HasOpenSessions())) {
        confirmed_ = true;
        Core::FireAndForget(EndThenCloseAsync());
        return false;
    }
    // The console ends with its main window, once this close has gone through.
    if (!std::exchange(quitting_, true))
        Core::PostToMain(this, [this] {
            if (quit_)
                quit_();
        });
    return true;
}

QCoro::Task<> ConsoleClosing::EndThenCloseAsync()
{
    const Core::OwnerWatch owner(this);
    const auto deadline = std::chrono::steady_clock::now() + CloseLimit;
    // The views first: a view of a device session ends that session as it stops, so that what is left for
    // the sessions' own end is only the device sessions without a view (none is ended twice).
    co_await closeViews_(CloseLimit);
    if (owner.Gone())
        co_return;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left > std::chrono::milliseconds::zero() && sessions_.HasOpenSessions()) {
        co_await sessions_.EndAllAsync(left);
        if (owner.Gone())
            co_return;
    }
    window_.Close();
}

} // namespace Tarnivex::App
