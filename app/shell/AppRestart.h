#pragma once

namespace Tarnivex::App {

// Ending or restarting the running console from the options pages.
class AppRestart {
public:
    // Releases the single-instance lock, starts the program anew and shuts this process down.
    static void Now();
    // Shuts the application down with exit code 0.
    static void Close();
};

} // namespace Tarnivex::App
