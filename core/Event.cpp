#include "Event.h"

#include "UnexpectedErrors.h"

#include <QCoreApplication>
#include <QThread>

namespace Tarnivex::Core::EventDetail {

void ReportHandlerError(std::exception_ptr error) noexcept
{
    try {
        const auto* app = QCoreApplication::instance();
        if (app && QThread::currentThread() == app->thread())
            UnexpectedErrors::ReportUi(error);
        else
            UnexpectedErrors::ReportTask(error);
    } catch (...) {
        // Reporting must never unwind into the raise that called it.
    }
}

} // namespace Tarnivex::Core::EventDetail
