/*
 * Converts between calendar text, Qt times, Unix milliseconds and one stored pair: clock ticks
 * since year 1 and an offset in minutes. Text goes through a cursor into calendar fields, which
 * become a day number and then ticks; formatting runs the same path backwards. Both the
 * constructor and the field builder apply one range test, the first by throwing and the second by
 * returning nullopt. UTC is derived by subtracting the offset, so it must stay in range as well as
 * the clock time.
 */
#include "contracts/DateTimeOffset.h"

#include <cstdio>
#include <stdexcept>

namespace Tarnivex::Contracts {
namespace {

bool IsLeap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must already be 1 to 12, since it indexes the table unchecked.
int DaysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

// Days from 0001-01-01 in the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(int year, int month, int day)
{
    const std::int64_t y = year - 1;
    static constexpr int before[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    // Whole years before this one give 365 days each plus their leap days; the table then adds the
    // earlier months of a common year. For 1970-01-01, y is 1969 and the sum is 718685 + 492 - 19
    // + 4 = 719162, the day count behind UnixEpochTicks.
    std::int64_t days = y * 365 + y / 4 - y / 100 + y / 400 + before[month - 1] + day - 1;
    // The month table knows no 29 February, so dates from March on in a leap year need one more
    // day.
    if (month > 2 && IsLeap(year)) {
        ++days;
    }
    return days;
}

struct Civil {
    int year, month, day;
};

Civil CivilFromDays(std::int64_t days)
{
    // Shifted to 0000-03-01 so that leap days fall at the end of each cycle.
    const std::int64_t z = days + 306;
    // The calendar repeats every 146097 days, which is 400 years; doe is the day within that
    // cycle, yoe the year within it and doy the day of a year that starts on 1 March.
    const std::int64_t era = z / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and 153 days span each run of five. Day 719162 gives doy 306,
    // hence mp 10, day 1 and month 1.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year before, so they get one year added back.
    const int y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
    return {y, m, d};
}

// Checks the clock time and the UTC time separately: 0001-01-01T00:30 at +01:00 has a valid clock
// but falls half an hour before tick 0, so it is refused. Bounding both inputs first keeps the
// subtraction from overflowing.
bool InRange(std::int64_t clockTicks, int offsetMinutes)
{
    if (clockTicks < 0 || clockTicks > DateTimeOffset::MaxTicks) {
        return false;
    }
    if (offsetMinutes < -DateTimeOffset::MaxOffsetMinutes ||
        offsetMinutes > DateTimeOffset::MaxOffsetMinutes) {
        return false;
    }
    const std::int64_t utc = clockTicks - offsetMinutes * DateTimeOffset::TicksPerMinute;
    return utc >= 0 && utc <= DateTimeOffset::MaxTicks;
}

class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}
    bool AtEnd() const { return pos_ == text_.size(); }
    // The zero character at the end matches no digit or separator, so callers can test the next
    // character without a length check.
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
    bool Take(char c)
    {
        if (Peek() != c) {
            return false;
        }
        ++pos_;
        return true;
    }
    // Exactly n digits.
    std::optional<int> Digits(int n)
    {
        if (text_.size() - pos_ < static_cast<std::size_t>(n)) {
            return std::nullopt;
        }
        int value = 0;
        for (int i = 0; i < n; ++i) {
            const char c = text_[pos_ + i];
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            value = value * 10 + (c - '0');
        }
        // The position moves only after all n digits have passed; a failed read leaves the cursor
        // where it was.
        pos_ += n;
        return value;
    }
    // 1 to 16 digits as 100 ns ticks; digits past the seventh are dropped.
    std::optional<std::int64_t> Fraction()
    {
        std::int64_t ticks = 0;
        int count = 0;
        while (Peek() >= '0' && Peek() <= '9') {
            if (count < 7) {
                ticks = ticks * 10 + (Peek() - '0');
            }
            ++count;
            ++pos_;
        }
        // The wire's readers take at most 16 fraction digits and keep 7.
        if (count == 0 || count > 16) {
            return std::nullopt;
        }
        // Scales short fractions up to seven digits: "5" becomes 5000000 ticks, half a second.
        for (int i = count; i < 7; ++i) {
            ticks *= 10;
        }
        return ticks;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Reads the clock time as UTC merely to split it into date and time, then reinterprets those
// fields in the machine's zone. Offsets are cut to whole minutes, and a time Qt calls invalid gets
// 0.
int LocalOffsetMinutes(std::int64_t clockTicks)
{
    const std::int64_t ms = (clockTicks - DateTimeOffset::UnixEpochTicks) / 10'000;
    const QDateTime asUtc = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    const QDateTime local(asUtc.date(), asUtc.time(), Qt::LocalTime);
    return local.isValid() ? local.offsetFromUtc() / 60 : 0;
}

} // namespace

DateTimeOffset::DateTimeOffset(std::int64_t clockTicks, int offsetMinutes)
    : clockTicks_(clockTicks), offsetMinutes_(offsetMinutes)
{
    if (!InRange(clockTicks, offsetMinutes)) {
        throw std::out_of_range("DateTimeOffset out of range");
    }
}

DateTimeOffset DateTimeOffset::FromUtcTicks(std::int64_t utcTicks, int offsetMinutes)
{
    // The stored ticks are clock time, so the offset is added here and UtcTicks() takes it off
    // again. A result out of range throws from the constructor.
    return DateTimeOffset(utcTicks + offsetMinutes * TicksPerMinute, offsetMinutes);
}

DateTimeOffset DateTimeOffset::FromUnixMilliseconds(std::int64_t milliseconds, int offsetMinutes)
{
    return FromUtcTicks(UnixEpochTicks + milliseconds * 10'000, offsetMinutes);
}

DateTimeOffset DateTimeOffset::FromQDateTime(const QDateTime& value)
{
    return FromUnixMilliseconds(value.toMSecsSinceEpoch(), value.offsetFromUtc() / 60);
}

std::optional<DateTimeOffset> DateTimeOffset::FromParts(int year, int month, int day, int hour, int minute,
                                                        int second, std::int64_t fractionTicks,
                                                        int offsetMinutes)
{
    // The month is tested before the day because DaysInMonth indexes by month. Second 60 is
    // refused, so leap seconds do not parse.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
        hour > 23 || hour < 0 || minute > 59 || minute < 0 || second > 59 || second < 0 ||
        fractionTicks < 0 || fractionTicks >= TicksPerSecond) {
        return std::nullopt;
    }
    const std::int64_t ticks = DaysFromCivil(year, month, day) * TicksPerDay +
                               (hour * 3600 + minute * 60 + second) * TicksPerSecond + fractionTicks;
    // Testing here turns a bad offset or an edge date into nullopt before the constructor could
    // throw.
    if (!InRange(ticks, offsetMinutes)) {
        return std::nullopt;
    }
    return DateTimeOffset(ticks, offsetMinutes);
}

std::optional<DateTimeOffset> DateTimeOffset::Parse(std::string_view text)
{
    Cursor c(text);
    const auto year = c.Digits(4);
    if (!year || !c.Take('-')) {
        return std::nullopt;
    }
    const auto month = c.Digits(2);
    if (!month || !c.Take('-')) {
        return std::nullopt;
    }
    const auto day = c.Digits(2);
    if (!day) {
        return std::nullopt;
    }
    int hour = 0, minute = 0, second = 0;
    std::int64_t fraction = 0;
    bool hasOffset = false;
    int offset = 0;
    // Without a "T" the time stays midnight and no offset is read, so "2026-03-01Z" fails at the
    // end-of-text check. Seconds are optional, and a fraction is accepted only after them.
    if (c.Take('T')) {
        const auto h = c.Digits(2);
        if (!h || !c.Take(':')) {
            return std::nullopt;
        }
        const auto m = c.Digits(2);
        if (!m) {
            return std::nullopt;
        }
        hour = *h;
        minute = *m;
        if (c.Take(':')) {
            const auto s = c.Digits(2);
            if (!s) {
                return std::nullopt;
            }
            second = *s;
            if (c.Take('.')) {
                const auto f = c.Fraction();
                if (!f) {
                    return std::nullopt;
                }
                fraction = *f;
            }
        }
        if (c.Take('Z')) {
            hasOffset = true;
        } else if (c.Peek() == '+' || c.Peek() == '-') {
            // Consumes whichever sign is there; the comma expression takes the plus and yields 1.
            const int sign = c.Take('-') ? -1 : (c.Take('+'), 1);
            const auto oh = c.Digits(2);
            if (!oh) {
                return std::nullopt;
            }
            int om = 0;
            // Accepts "+01:00", "+0100" and "+01". Hours have no limit here: "+14:30" makes 870
            // minutes, which FromParts refuses against the maximum of 840.
            if (c.Take(':')) {
                const auto m2 = c.Digits(2);
                if (!m2) {
                    return std::nullopt;
                }
                om = *m2;
            } else if (!c.AtEnd()) {
                const auto m2 = c.Digits(2);
                if (!m2) {
                    return std::nullopt;
                }
                om = *m2;
            }
            if (om > 59) {
                return std::nullopt;
            }
            offset = sign * (*oh * 60 + om);
            hasOffset = true;
        }
    }
    if (!c.AtEnd()) {
        return std::nullopt;
    }
    if (!hasOffset) {
        // The local offset depends on the date and time, so the fields are first validated and
        // turned into ticks under offset 0, then built again with the offset found.
        const auto clock = FromParts(*year, *month, *day, hour, minute, second, fraction, 0);
        if (!clock) {
            return std::nullopt;
        }
        offset = LocalOffsetMinutes(clock->Ticks());
    }
    return FromParts(*year, *month, *day, hour, minute, second, fraction, offset);
}

std::int64_t DateTimeOffset::ToUnixMilliseconds() const noexcept
{
    // One tick before the epoch gives -((1 + 9999) / 10000) = -1, where plain division would give
    // 0.
    const std::int64_t delta = UtcTicks() - UnixEpochTicks;
    // Floor division, so that times before 1970 round towards the past like QDateTime does.
    return delta >= 0 ? delta / 10'000 : -((-delta + 9'999) / 10'000);
}

QDateTime DateTimeOffset::ToQDateTime() const
{
    // Ticks below a millisecond are lost here, so a round trip through QDateTime need not give an
    // equal value.
    return QDateTime::fromMSecsSinceEpoch(ToUnixMilliseconds(), Qt::OffsetFromUTC, offsetMinutes_ * 60);
}

std::string DateTimeOffset::Format(bool allFractionDigits) const
{
    const Civil date = CivilFromDays(clockTicks_ / TicksPerDay);
    const std::int64_t inDay = clockTicks_ % TicksPerDay;
    const int seconds = static_cast<int>(inDay / TicksPerSecond);
    int fraction = static_cast<int>(inDay % TicksPerSecond);
    char buffer[48];
    int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", date.year, date.month,
                          date.day, seconds / 3600, seconds / 60 % 60, seconds % 60);
    if (fraction != 0 || allFractionDigits) {
        int digits = 7;
        if (!allFractionDigits) {
            // Ends because the fraction is not zero in this branch. 50000 ticks shrink to 5 with
            // three digits left, and the zero-padded width prints ".005".
            while (fraction % 10 == 0) {
                fraction /= 10;
                --digits;
            }
        }
        n += std::snprintf(buffer + n, sizeof buffer - n, ".%0*d", digits, fraction);
    }
    const int offset = offsetMinutes_ < 0 ? -offsetMinutes_ : offsetMinutes_;
    // The sign comes from the whole offset, since -30 minutes has zero hours and would otherwise
    // lose its minus: it prints "-00:30".
    std::snprintf(buffer + n, sizeof buffer - n, "%c%02d:%02d", offsetMinutes_ < 0 ? '-' : '+', offset / 60,
                  offset % 60);
    return buffer;
}

std::string DateTimeOffset::ToIsoString() const
{
    return Format(false);
}

QString DateTimeOffset::ToString() const
{
    return QString::fromStdString(Format(true));
}

} // namespace Tarnivex::Contracts
