#include "UnexpectedErrors.h"

#include "Command.h"

#include "ErrorSink.h"
#include "Trace.h"

#include <cstdlib>
#include <mutex>

namespace Tarnivex::Core {
namespace {

struct Handlers {
    std::mutex lock;
    UnexpectedErrors::Handler ui;
    UnexpectedErrors::Handler task;
    const ErrorSink* fatal = nullptr;
};

Handlers& Current()
{
    static Handlers handlers;
    return handlers;
}

void Report(UnexpectedErrors::Handler Handlers::*which, const char* source, std::exception_ptr error)
{
    UnexpectedErrors::Handler handler;
    {
        const std::lock_guard guard(Current().lock);
        handler = Current().*which;
    }
    if (handler) {
        try {
            handler(error);
            return;
        } catch (...) {
            // A handler that fails must not take the process down with it; fall back to the trace.
            Trace(QStringLiteral("Gestionnaire d'erreurs en échec : ") +
                  DescribeError(std::current_exception()));
        }
    }
    Trace(QString::fromUtf8(source) + DescribeError(error));
}

void OnTerminate()
{
    const ErrorSink* log = nullptr;
    {
        const std::lock_guard guard(Current().lock);
        log = Current().fatal;
    }
    if (log)
        log->Write(QStringLiteral("fatale"), std::current_exception());
    std::abort();
}

QCoro::Task<> Observe(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        UnexpectedErrors::ReportTask(std::current_exception());
    }
}

} // namespace

void UnexpectedErrors::SetUiHandler(Handler handler)
{
    // Commands live below the shell; their escaping errors are UI-thread errors like any other.
    Command::SetUnexpectedErrorHandler(&UnexpectedErrors::ReportUi);
    const std::lock_guard guard(Current().lock);
    Current().ui = std::move(handler);
}

void UnexpectedErrors::SetTaskHandler(Handler handler)
{
    const std::lock_guard guard(Current().lock);
    Current().task = std::move(handler);
}

void UnexpectedErrors::InstallFatalHandler(const ErrorSink& log)
{
    {
        const std::lock_guard guard(Current().lock);
        Current().fatal = &log;
    }
    std::set_terminate(OnTerminate);
}

void UnexpectedErrors::ReportUi(std::exception_ptr error)
{
    Report(&Handlers::ui, "Erreur inattendue : ", error);
}

void UnexpectedErrors::ReportTask(std::exception_ptr error)
{
    Report(&Handlers::task, "Erreur d'une tâche : ", error);
}

void FireAndForget(QCoro::Task<> task)
{
    // The returned task is dropped on purpose: the frame of Observe lives on until the work is done.
    Observe(std::move(task));
}

void RunGuarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (...) {
        UnexpectedErrors::ReportUi(std::current_exception());
    }
}

} // namespace Tarnivex::Core
