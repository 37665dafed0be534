/*
 * Builds a 401 response from the input, with its first three lines as header values and the rest
 * as the body, and hands it to three readers. The retry wait and the length of the problem's
 * reason are checked against bounds, while the token test runs for crashes alone.
 */
#include "server/http/ApiResponses.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstddef>
#include <cstdint>

using namespace Tarnivex::Server;
using namespace Tarnivex::Core;

namespace {

// A fixed clock: the readers must not depend on when the fuzzer runs.
class FixedTime final : public TimeSource {
public:
    std::int64_t GetTimestamp() const override { return 0; }
    std::int64_t TimestampFrequency() const override { return 10'000'000; }
    QDateTime GetUtcNow() const override { return QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC); }
    std::unique_ptr<TimerHandle> StartTimer(std::chrono::nanoseconds, std::function<void()>) override
    {
        return nullptr;
    }
};

// Cuts the first line off rest and drops its newline. When no newline is left it takes everything,
// so later calls return empty values.
QByteArray TakeLine(QByteArray& rest)
{
    const qsizetype end = rest.indexOf('\n');
    if (end < 0) {
        QByteArray all = rest;
        rest.clear();
        return all;
    }
    QByteArray line = rest.left(end);
    rest.remove(0, end + 1);
    return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray rest(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    HttpResponse response;
    response.StatusCode = 401;
    response.Headers.Add("WWW-Authenticate", TakeLine(rest));
    response.Headers.Add("Retry-After", TakeLine(rest));
    response.Headers.Add("Content-Type", TakeLine(rest));
    response.Body = rest;

    FixedTime time;
    const auto wait = ApiResponses::GetRetryAfter(response, time);
    // 3600 seconds at 10,000,000 ticks each make one hour the longest wait; having no wait is
    // fine.
    if (wait && (wait->count() < 0 || wait->count() > 3600LL * 10'000'000))
        __builtin_trap();
    const ApiProblem problem = ApiResponses::ReadProblemDetails(response);
    if (problem.Reason && problem.Reason->Text().size() > 300)
        __builtin_trap();
    ApiResponses::IsInvalidToken(response);
    return 0;
}
