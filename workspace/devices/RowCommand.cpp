/*
 * Holds either a plain action, run at once under a guard, or an asynchronous one, run as a
 * coroutine that keeps running_ set until it ends.
 */
#include "RowCommand.h"

#include "core/UnexpectedErrors.h"

namespace Tarnivex::Workspace {

RowCommand::RowCommand(Action action, QObject* parent) : QObject(parent), action_(std::move(action)) {}

RowCommand::RowCommand(AsyncAction action, QObject* parent) : QObject(parent), asyncAction_(std::move(action))
{
}

void RowCommand::SetRunning(bool running)
{
    if (running_ == running)
        return;
    running_ = running;
    Q_EMIT runningChanged();
    Q_EMIT canExecuteChanged();
}

void RowCommand::execute(QObject* parameter)
{
    if (action_) {
        Core::RunGuarded([&] { action_(parameter); });
        return;
    }
    Core::FireAndForget(RunAsync(parameter));
}

QCoro::Task<> RowCommand::RunAsync(QObject* parameter)
{
    // A command built from a plain action also ends here, as its asyncAction_ is empty.
    if (running_ || !asyncAction_)
        co_return;
    // The command can be destroyed during the wait, so the flag is reset only through this
    // pointer.
    QPointer<RowCommand> self(this);
    SetRunning(true);
    try {
        co_await asyncAction_(parameter);
    } catch (...) {
        Core::UnexpectedErrors::ReportUi(std::current_exception());
    }
    if (self)
        self->SetRunning(false);
}

} // namespace Tarnivex::Workspace
