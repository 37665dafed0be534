#pragma once

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <cstddef>
#include <functional>

namespace Tarnivex::Core {
class SessionRegistry;
} // namespace Tarnivex::Core

namespace Tarnivex::App {

class MainWindow;

// The main window's close as the console takes it. With screen views or device sessions open, the first
// close request is refused while every view closes (its session stopped, a device session's ended on the
// server) and then the device sessions left end, all within CloseLimit; the window is then closed again.
// Once the main window has closed, the console ends: a screen window, the tabs window or a chat window
// left open never keeps it running. A second close request while the first waits closes at once. UI thread.
class ConsoleClosing final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds CloseLimit{4000};

    // Closes every screen view and waits for them, at most the limit given; never throws.
    using CloseViewsFunction = std::function<QCoro::Task<>(std::chrono::milliseconds limit)>;
    using CountFunction = std::function<std::size_t()>;

    // Installs itself as the window's close handler. By default the views are every ScreenViewerView of the
    // process and the end is the application's quit.
    ConsoleClosing(MainWindow& window, Core::SessionRegistry& sessions, QObject* parent = nullptr);
    ConsoleClosing(MainWindow& window, Core::SessionRegistry& sessions, CloseViewsFunction closeViews,
                   CountFunction openViews, std::function<void()> quit, QObject* parent = nullptr);

    // True from a refused close until the window closed.
    bool IsClosing() const { return confirmed_; }

    static QCoro::Task<> CloseScreenViewsAsync(std::chrono::milliseconds limit);

private:
    bool OnClosing();
    QCoro::Task<> EndThenCloseAsync();

    MainWindow& window_;
    Core::SessionRegistry& sessions_;
    CloseViewsFunction closeViews_;
    CountFunction openViews_;
    std::function<void()> quit_;
    bool confirmed_ = false;
    bool quitting_ = false;
};

} // namespace Tarnivex::App
