/*
 * Runs a row action from the view, either straight away or as a detached coroutine, and reports
 * what it throws to the UI error handler.
 */
#include "ItemCommand.h"

#include "core/UnexpectedErrors.h"

namespace Tarnivex::Workspace {

ItemCommand::ItemCommand(Action action, QObject* parent) : QObject(parent), action_(std::move(action)) {}

ItemCommand::ItemCommand(SyncAction action, QObject* parent) : QObject(parent), syncAction_(std::move(action))
{
}

void ItemCommand::execute(QObject* parameter)
{
    if (parameter == nullptr)
        return;
    if (syncAction_) {
        try {
            syncAction_(parameter);
        } catch (...) {
            Core::UnexpectedErrors::ReportUi(std::current_exception());
        }
        return;
    }
    // The run reports its own errors; its handle is not needed.
    (void)RunAsync(action_, parameter);
}

// The action is taken by value, so its captures live in this frame even if the command is
// destroyed during the wait.
QCoro::Task<void> ItemCommand::RunAsync(Action action, QObject* parameter)
{
    try {
        co_await action(parameter);
    } catch (...) {
        Core::UnexpectedErrors::ReportUi(std::current_exception());
    }
}

} // namespace Tarnivex::Workspace
