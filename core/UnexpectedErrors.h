#pragma once

#include <QCoroTask>

#include <exception>
#include <functional>

namespace Tarnivex::Core {

class ErrorSink;

// Where errors that nobody caught end up: the start-up sequence installs one handler per source
// (UI thread, unobserved task, fatal); until it does, they only reach the trace output.
class UnexpectedErrors {
public:
    using Handler = std::function<void(std::exception_ptr)>;

    static void SetUiHandler(Handler handler);
    static void SetTaskHandler(Handler handler);
    // Logs the error that ends the process under "fatale" before the process aborts.
    static void InstallFatalHandler(const ErrorSink& log);

    // Reports an error that escaped a handler on the UI thread (a command, a timer, an event).
    static void ReportUi(std::exception_ptr error);
    // Reports an error of a task that nobody awaited. Any thread.
    static void ReportTask(std::exception_ptr error);
};

// Starts a task nobody will await. A coroutine that nobody awaits swallows its exception, so every such
// task goes through here and its failure is reported as an unobserved task error.
void FireAndForget(QCoro::Task<> task);

// Runs a UI-thread handler; an error escaping it is reported as a UI-thread error instead of unwinding
// through the toolkit.
void RunGuarded(const std::function<void()>& handler);

} // namespace Tarnivex::Core
