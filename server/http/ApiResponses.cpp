/*
 * Interprets answers already received: whether a status is transient, how long Retry-After asks to
 * wait, what a problem body says and whether a 401 reports an invalid token. ReadProblemDetails
 * does the JSON parsing, on which ReadProblem, ReadErrorCode and, through the latter,
 * IsInvalidToken rely. Malformed input gives an absent or invalid value instead of an error.
 * Nothing is kept between calls except the compiled challenge pattern.
 */
#include "server/http/ApiResponses.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <array>

namespace Tarnivex::Server {

namespace {

// A body of exactly this many bytes is still parsed; a larger one is treated as having no problem
// details.
constexpr qint64 ProblemBodyLimit = 1'048'576;
// One tick is 100 nanoseconds, which is also why milliseconds are multiplied by 10,000 further
// down.
constexpr std::int64_t TicksPerSecond = 10'000'000;
// The longest wait GetRetryAfter returns.
constexpr Core::Ticks OneHour{3600 * TicksPerSecond};

// Gives 1 to 12, or 0 for an unknown name. The match is exact, so "nov" gives 0, and does not
// depend on the locale.
int MonthOf(const QByteArray& name)
{
    static constexpr std::array<const char*, 12> Months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (std::size_t i = 0; i < Months.size(); ++i) {
        if (name == Months[i])
            return static_cast<int>(i) + 1;
    }
    return 0;
}

// Refuses signs and spaces that toInt might accept. The short maximum lengths used here also keep
// toInt from overflowing.
bool IsDigits(const QByteArray& text, qsizetype minimum, qsizetype maximum)
{
    if (text.size() < minimum || text.size() > maximum)
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// "08:49:37" into seconds of the day; -1 when malformed.
int SecondsOfDay(const QByteArray& text)
{
    const QList<QByteArray> parts = text.split(':');
    if (parts.size() != 3 || !IsDigits(parts[0], 2, 2) || !IsDigits(parts[1], 2, 2) ||
        !IsDigits(parts[2], 2, 2))
        return -1;
    const int hour = parts[0].toInt();
    const int minute = parts[1].toInt();
    const int second = parts[2].toInt();
    if (hour > 23 || minute > 59 || second > 60)
        return -1;
    // A leap second is accepted but held at 59, because QTime has no second 60: "23:59:60" gives
    // 86,399.
    return hour * 3600 + minute * 60 + std::min(second, 59);
}

QDateTime UtcDate(int year, int month, const QByteArray& day, const QByteArray& clock)
{
    const int seconds = SecondsOfDay(clock);
    // A malformed day becomes 0, which makes the date invalid, so one check covers it as well as
    // days such as 31 February.
    const QDate date(year, month, IsDigits(day, 1, 2) ? day.toInt() : 0);
    if (seconds < 0 || !date.isValid())
        return {};
    return QDateTime(date, QTime(0, 0).addSecs(seconds), Qt::UTC);
}

// The three forms of an HTTP date, always in GMT:
//   "Sun, 06 Nov 1994 08:49:37 GMT"    (the preferred form)
//   "Sunday, 06-Nov-94 08:49:37 GMT"   (the obsolete RFC 850 form)
//   "Sun Nov  6 08:49:37 1994"         (the obsolete asctime form)
// A two-digit year that would lie more than 50 years ahead of `now` names the century before.
QDateTime ParseHttpDate(const QByteArray& text, const QDateTime& now)
{
    // Dropping empty words lets the padded day in "Nov  6" still count as one word, which the word
    // counts below depend on.
    QList<QByteArray> words;
    for (const QByteArray& word : text.split(' ')) {
        if (!word.isEmpty())
            words.append(word);
    }
    // The comma and the length of the first word tell the forms apart; the weekday itself is not
    // compared with the date.
    if (words.size() == 6 && words[0].size() == 4 && words[0].endsWith(',') && words[5] == "GMT") {
        const int month = MonthOf(words[2]);
        if (!IsDigits(words[1], 2, 2) || month == 0 || !IsDigits(words[3], 4, 4))
            return {};
        return UtcDate(words[3].toInt(), month, words[1], words[4]);
    }
    if (words.size() == 4 && words[0].size() > 4 && words[0].endsWith(',') && words[3] == "GMT") {
        const QList<QByteArray> date = words[1].split('-');
        if (date.size() != 3 || !IsDigits(date[0], 2, 2) || !IsDigits(date[2], 2, 2))
            return {};
        const int month = MonthOf(date[1]);
        if (month == 0)
            return {};
        const int thisYear = now.date().year();
        // With 2024 as the current year, "94" first becomes 2094, which is past 2074 and so turns
        // into 1994, while "30" stays 2030.
        int year = thisYear - thisYear % 100 + date[2].toInt();
        if (year > thisYear + 50)
            year -= 100;
        return UtcDate(year, month, date[0], words[2]);
    }
    // This form names no zone, so the time is taken as UTC.
    if (words.size() == 5 && words[0].size() == 3) {
        const int month = MonthOf(words[1]);
        if (month == 0 || !IsDigits(words[4], 4, 4))
            return {};
        return UtcDate(words[4].toInt(), month, words[2], words[3]);
    }
    return {};
}

// Only the text is required; a missing or non-string code is passed on as absent.
std::optional<Localization::CodedText> ReadReason(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject reason = value.toObject();
    const QJsonValue text = reason.value(u"text");
    if (!text.isString())
        return std::nullopt;
    const QJsonValue code = reason.value(u"code");
    // Stays absent without an array, which differs from an empty list.
    std::optional<QStringList> args;
    const QJsonValue list = reason.value(u"args");
    if (list.isArray()) {
        args.emplace();
        // A non-string entry is replaced, not skipped, so later arguments keep their positions.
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
    static const QRegularExpression pattern(
        uR"((?:^|,)\s*([!#$%&'*+.^_`|~0-9A-Za-z-]+)(?=\s+[^=\s]|\s*$|\s*,))"_qs);
    return pattern;
}

bool HasInvalidTokenChallenge(const QString& header)
{
    // `at` includes the leading comma and ends the previous challenge; `paramsFrom` lies just
    // after the scheme name.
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
        // The last challenge runs to the end of the header. Limiting the slice keeps another
        // scheme's error from being counted as Bearer's.
        const qsizetype end = i + 1 < starts.size() ? starts[i + 1].at : header.size();
        const QString params = header.mid(starts[i].paramsFrom, end - starts[i].paramsFrom);
        if (params.contains(u"error=\"invalid_token\"", Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

// No status at all counts as transient; 503 does too, while 404 does not.
bool ApiResponses::IsTransient(std::optional<int> statusCode)
{
    return !statusCode || *statusCode == 408 || *statusCode == 429 || *statusCode >= 500;
}

// Absent means no usable header, whereas zero means no wait is asked for. Other results reach at
// most one hour.
std::optional<Core::Ticks> ApiResponses::GetRetryAfter(const HttpResponse& response, Core::TimeSource& time)
{
    if (!response.Headers.Contains("Retry-After"))
        return std::nullopt;
    const QByteArray value = response.Headers.Value("Retry-After").trimmed();
    Core::Ticks wait{};
    bool isNumber = !value.isEmpty();
    for (char c : value)
        isNumber = isNumber && c >= '0' && c <= '9';
    if (isNumber) {
        bool ok = false;
        const qulonglong seconds = value.toULongLong(&ok);
        // The limit is checked before multiplying, so nothing overflows: 120 gives 1,200,000,000
        // ticks, and a number too large to parse gives one hour.
        wait = ok && seconds <= 3600 ? Core::Ticks(static_cast<std::int64_t>(seconds) * TicksPerSecond)
                                     : OneHour;
    } else {
        const QDateTime now = time.GetUtcNow();
        const QDateTime date = ParseHttpDate(value, now);
        if (!date.isValid())
            return std::nullopt;
        const qint64 ms = now.msecsTo(date);
        // Clamping first keeps the product within 64 bits. A date 90 seconds ahead gives
        // 900,000,000 ticks; a past date is negative here and becomes zero below.
        wait = Core::Ticks(std::clamp<qint64>(ms, -3'600'000'000LL, 3'600'000'000LL) * 10'000);
    }
    return std::clamp(wait, Core::Ticks(0), OneHour);
}

ApiProblem ApiResponses::ReadProblemDetails(const HttpResponse& response)
{
    const QByteArray type = response.MediaType();
    if (type != "application/problem+json" && type != "application/json")
        return ApiProblem::None();
    if (response.Body.size() > ProblemBodyLimit)
        return ApiProblem::None();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(response.Body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return ApiProblem::None();
    const QJsonObject root = document.object();
    // Each field is read independently, so one of the wrong type stays absent without discarding
    // the others.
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
    if (response.StatusCode != 401)
        return false;
    // The headers are tried first, and the body is parsed only if no challenge matches. Joined
    // header values are split at newlines and examined separately.
    for (const QByteArray& value : response.Headers.Values("WWW-Authenticate"))
        for (const QByteArray& line : value.split('\n'))
            if (HasInvalidTokenChallenge(QString::fromLatin1(line)))
                return true;
    const auto code = ReadErrorCode(response);
    // Unlike the header test, this comparison is case-sensitive.
    return code && *code == u"invalid_token";
}

} // namespace Tarnivex::Server
