#pragma once

#include <QLoggingCategory>

class QQuickWindow;

namespace Tarnivex::App {

Q_DECLARE_LOGGING_CATEGORY(lcStart)

// The start-up's steps with the milliseconds since the process began, for whoever looks for where the first
// second goes: off unless QT_LOGGING_RULES turns on "kestova.app.start.debug".
class StartTrace {
public:
    // The clock's origin: the first call, made at the top of main.
    static void Begin();
    static void Mark(const char* step);
    // Marks the window's next frames on the screen, until the first that follows `MarkPageShown`.
    static void WatchFrames(QQuickWindow& window);
    static void MarkPageShown(const char* page);
};

} // namespace Tarnivex::App
