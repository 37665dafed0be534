/*
 * Turns HTTP answers into the facts that callers act on: whether a retry makes sense, how long to
 * wait, which problem the server named and whether the token was refused. ReadProblemDetails is
 * the one body parser; ReadProblem and ReadErrorCode take their values from it, and IsInvalidToken
 * falls back to it after the headers. A body that cannot be used yields ApiProblem::None() instead
 * of an exception, so these readers need no error handling around them.
 */
#include "ApiResponses.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace Tarnivex::Server {

namespace {

constexpr qint64 ProblemBodyLimit = 1'048'576;
constexpr std::int64_t TicksPerSecond = 10'000'000;
constexpr Core::Ticks OneHour{3600 * TicksPerSecond};

// Only a string "text" is required; without it there is no reason at all. A code of another type
// is treated as absent.
std::optional<Localization::CodedText> ReadReason(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject reason = value.toObject();
    const QJsonValue text = reason.value(u"text");
    if (!text.isString())
        return std::nullopt;
    const QJsonValue code = reason.value(u"code");
    // Absent arguments stay distinct from an empty list. An entry that is not a string becomes an
    // empty string instead of being dropped, so later arguments keep their positions: ["a", 5,
    // "c"] gives "a", "", "c".
    std::optional<QStringList> args;
    const QJsonValue list = reason.value(u"args");
    if (list.isArray()) {
        args.emplace();
        for (const auto& entry : list.toArray())
            args->append(entry.isString() ? entry.toString() : QString(u""_qs));
    }
    return Localization::CodedText::From(
        code.isString() ? std::optional<QString>(code.toString()) : std::nullopt, text.toString(), args);
}

// Challenge starts: a token at the start or after a comma, not followed by "=" (which would make it a
// parameter name).
const QRegularExpression& ChallengeStart()
{
    // In 'Bearer realm="x", error="y"' only Bearer matches: a space and a further character follow
    // it, while "error" runs straight into "=".
    static const QRegularExpression pattern(
        uR"((?:^|,)\s*([!#$%&'*+.^_`|~0-9A-Za-z-]+)(?=\s+[^=\s]|\s*$|\s*,))"_qs);
    return pattern;
}

bool HasInvalidTokenChallenge(const QString& header)
{
    struct Start {
        qsizetype at;
        qsizetype paramsFrom;
        QString scheme;
    };
    QList<Start> starts;
    auto it = ChallengeStart().globalMatch(header);
    while (it.hasNext()) {
        const auto m = it.next();
        starts.append({m.capturedStart(0), m.capturedEnd(1), m.captured(1)});
    }
    for (qsizetype i = 0; i < starts.size(); ++i) {
        if (starts[i].scheme.compare(u"Bearer", Qt::CaseInsensitive) != 0)
            continue;
        // A challenge's parameters end where the next one starts, so an error given under a later
        // Basic challenge does not count for Bearer.
        const qsizetype end = i + 1 < starts.size() ? starts[i + 1].at : header.size();
        const QString params = header.mid(starts[i].paramsFrom, end - starts[i].paramsFrom);
        if (params.contains(u"error=\"invalid_token\"", Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

bool ApiResponses::IsTransient(std::optional<int> statusCode)
{
    // A missing status means that no answer came, which counts as transient too.
    return !statusCode || *statusCode == 408 || *statusCode == 429 || *statusCode >= 500;
}

std::optional<Core::Ticks> ApiResponses::GetRetryAfter(const HttpResponse& response, Core::TimeSource& time)
{
    if (!response.Headers.Contains("Retry-After"))
        return std::nullopt;
    const QByteArray value = response.Headers.Value("Retry-After").trimmed();
    Core::Ticks wait{};
    bool isNumber = !value.isEmpty();
    // Only plain digits count as seconds; an empty or signed value goes on to the date branch.
    for (char c : value)
        isNumber = isNumber && c >= '0' && c <= '9';
    if (isNumber) {
        bool ok = false;
        const qulonglong seconds = value.toULongLong(&ok);
        // The limit is tested before the multiplication, so the product cannot overflow. 120 gives
        // 1,200,000,000 ticks, and a number too large for 64 bits becomes one hour.
        wait = ok && seconds <= 3600 ? Core::Ticks(static_cast<std::int64_t>(seconds) * TicksPerSecond)
                                     : OneHour;
    } else {
        const QDateTime date = QDateTime::fromString(QString::fromLatin1(value), Qt::RFC2822Date);
        if (!date.isValid())
            return std::nullopt;
        const qint64 ms = time.GetUtcNow().msecsTo(date);
        // One millisecond is 10,000 ticks. Bounding the difference first keeps the product within
        // 64 bits even for a date centuries away.
        wait = Core::Ticks(std::clamp<qint64>(ms, -3'600'000'000LL, 3'600'000'000LL) * 10'000);
    }
    // A date in the past gives a wait of zero, not an absent value.
    return std::clamp(wait, Core::Ticks(0), OneHour);
}

ApiProblem ApiResponses::ReadProblemDetails(const HttpResponse& response)
{
    const QByteArray type = response.MediaType();
    if (type != "application/problem+json" && type != "application/json")
        return ApiProblem::None();
    // The size is checked before parsing, which bounds the work spent on a large body.
    if (response.Body.size() > ProblemBodyLimit)
        return ApiProblem::None();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(response.Body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return ApiProblem::None();
    const QJsonObject root = document.object();
    ApiProblem problem;
    if (root.contains(u"reason"))
        problem.Reason = ReadReason(root.value(u"reason"));
    if (const auto code = root.value(u"code"); code.isString())
        problem.Code = code.toString();
    if (const auto detail = root.value(u"detail"); detail.isString())
        problem.Detail = detail.toString();
    return problem;
}

std::pair<std::optional<QString>, std::optional<QString>>
ApiResponses::ReadProblem(const HttpResponse& response)
{
    const ApiProblem problem = ReadProblemDetails(response);
    return {problem.Code, problem.Detail};
}

std::optional<QString> ApiResponses::ReadErrorCode(const HttpResponse& response)
{
    return ReadProblemDetails(response).Code;
}

bool ApiResponses::IsInvalidToken(const HttpResponse& response)
{
    // Other statuses never count, whatever their headers or body say.
    if (response.StatusCode != 401)
        return false;
    // Each header line is scanned by itself, so the parameters of one line are not credited to a
    // scheme on another.
    for (const QByteArray& value : response.Headers.Values("WWW-Authenticate"))
        for (const QByteArray& line : value.split('\n'))
            if (HasInvalidTokenChallenge(QString::fromLatin1(line)))
                return true;
    const auto code = ReadErrorCode(response);
    return code && *code == u"invalid_token";
}

} // namespace Tarnivex::Server
