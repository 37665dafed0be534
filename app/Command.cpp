/*
 * Runs a synchronous or an asynchronous action on request and signals when its ability to run
 * changes. SetEnabled and SetRunning compare CanExecute before and after, so a change that leaves
 * it the same raises no canExecuteChanged.
 */
#include "Command.h"

#include "UnexpectedErrors.h"

#include <QPointer>

namespace Tarnivex::App {

Command::Command(Action action, QObject* parent) : QObject(parent), action_(std::move(action)) {}

Command::Command(AsyncAction action, QObject* parent) : QObject(parent), asyncAction_(std::move(action)) {}

void Command::SetEnabled(bool enabled)
{
    if (enabled_ == enabled)
        return;
    const bool before = CanExecute();
    enabled_ = enabled;
    if (before != CanExecute())
        Q_EMIT canExecuteChanged();
}

void Command::SetRunning(bool running)
{
    if (running_ == running)
        return;
    const bool before = CanExecute();
    running_ = running;
    Q_EMIT runningChanged();
    if (before != CanExecute())
        Q_EMIT canExecuteChanged();
}

void Command::execute()
{
    if (!CanExecute())
        return;
    if (action_) {
        RunGuarded(action_);
        return;
    }
    // The task reports its own errors; its handle is not needed.
    (void)RunAsync();
}

QCoro::Task<> Command::RunAsync()
{
    // The action may delete this command while it is awaited; the guarded pointer then turns null
    // and the running flag is left alone.
    QPointer<Command> self(this);
    SetRunning(true);
    try {
        co_await asyncAction_();
    } catch (...) {
        UnexpectedErrors::ReportUi(std::current_exception());
    }
    if (self)
        self->SetRunning(false);
}

} // namespace Tarnivex::App
