/*
 * Runs a button's action and keeps errors from escaping into the caller. Both kinds of action
 * start in execute, which refuses while the command is disabled or running. The change signals
 * follow the combined state, so a view hears of canExecute only when its value really flips.
 */
#include "Command.h"

#include <QDebug>
#include <QPointer>

namespace Tarnivex::Core {
namespace {

Command::ErrorHandler& Handler()
{
    static Command::ErrorHandler handler;
    return handler;
}

void Report(std::exception_ptr error)
{
    if (Handler()) {
        Handler()(error);
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Erreur non traitée d'une commande : ") << e.what();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Erreur non traitée d'une commande.");
    }
}

} // namespace

void Command::SetUnexpectedErrorHandler(ErrorHandler handler)
{
    Handler() = std::move(handler);
}

Command::Command(Action action, QObject* parent) : QObject(parent), action_(std::move(action)) {}

Command::Command(AsyncAction action, QObject* parent) : QObject(parent), asyncAction_(std::move(action)) {}

void Command::SetEnabled(bool enabled)
{
    if (enabled_ == enabled)
        return;
    // Disabling a running command changes enabled_ but not CanExecute, which is false before and
    // after, so no signal is sent.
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
        try {
            action_();
        } catch (...) {
            Report(std::current_exception());
        }
        return;
    }
    // The task reports its own errors; its handle is not needed.
    (void)RunAsync();
}

QCoro::Task<> Command::RunAsync()
{
    // The command may be destroyed while its action is suspended; the guarded pointer then reads
    // null and the final SetRunning is skipped.
    QPointer<Command> self(this);
    SetRunning(true);
    try {
        co_await asyncAction_();
    } catch (...) {
        // Catching here lets the running flag be cleared after a failure too; otherwise the
        // command would stay blocked.
        Report(std::current_exception());
    }
    if (self)
        self->SetRunning(false);
}

} // namespace Tarnivex::Core
