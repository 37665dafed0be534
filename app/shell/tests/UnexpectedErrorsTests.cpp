/*
 * Checks where an exception goes when no caller is left to catch it. A failed background task must
 * reach the task handler, which here writes it to a log file, and an exception thrown inside
 * RunGuarded must reach the UI handler. The handlers are set through static calls, so each test
 * puts nullptr back once it has its result.
 */
#include "app/shell/ErrorLog.h"
#include "core/UnexpectedErrors.h"

#include "TestSupport.h"

#include <QCoroTimer>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Tarnivex::App;
using namespace Tarnivex::Core;
using namespace Kestova::Testing::App;
using namespace std::chrono_literals;
using Kestova::Testing::WaitUntil;

namespace {

QCoro::Task<> FailLater()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(1ms);
    co_await timer; // the error comes after the caller has moved on
    throw std::runtime_error("lost in the background");
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so polling simply continues until the log
    // exists.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(UnexpectedErrors, AnUnawaitedTaskThatFailsIsLoggedAsATaskError)
{
    QTemporaryDir dir;
    const ErrorLog log(dir.path() + "/errors.log");
    UnexpectedErrors::SetTaskHandler([&](std::exception_ptr e) { log.Write("tâche", e); });
    FireAndForget(FailLater());
    EXPECT_TRUE(WaitUntil(
        [&] { return ReadFile(log.Path()).contains("[tâche] std::runtime_error: lost in the background"); }));
    // The handler holds a reference to the local log, so it must be gone before the test returns.
    UnexpectedErrors::SetTaskHandler(nullptr);
}

TEST(UnexpectedErrors, AnErrorOfAUiHandlerReachesTheUiHandlerAndNotTheToolkit)
{
    std::exception_ptr seen;
    UnexpectedErrors::SetUiHandler([&](std::exception_ptr e) { seen = e; });
    RunGuarded([] { throw std::logic_error("button handler"); });
    ASSERT_TRUE(seen);
    EXPECT_EQ(ErrorLog::Describe(seen), "std::logic_error: button handler");
    UnexpectedErrors::SetUiHandler(nullptr);

    // Without a handler the error only costs a trace line.
    const TraceCapture capture;
    RunGuarded([] { throw std::logic_error("early"); });
    ASSERT_EQ(TraceCapture::Lines().size(), 1);
    EXPECT_TRUE(TraceCapture::Lines()[0].contains("early"));
}
