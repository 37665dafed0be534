/*
 * Wraps a task in a coroutine that reports whatever escapes it, then starts that wrapper without
 * waiting for its end.
 */
#include "UiTasks.h"

#include "core/UnexpectedErrors.h"

#include <exception>

namespace Tarnivex::Files {

namespace {

QCoro::Task<> ReportingUi(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        Core::UnexpectedErrors::ReportUi(std::current_exception());
    }
}

} // namespace

void RunFromUi(QCoro::Task<> task)
{
    Core::FireAndForget(ReportingUi(std::move(task)));
}

} // namespace Tarnivex::Files
