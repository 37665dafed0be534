#pragma once

#include <QDateTime>
#include <QString>

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Tarnivex::Contracts {

// A point in time with its offset from UTC, to 100 ns. QDateTime keeps only milliseconds, and times such as
// a chat message's "sentAt" go back to the server exactly as it sent them.
class DateTimeOffset {
public:
    static constexpr std::int64_t TicksPerSecond = 10'000'000;
    static constexpr std::int64_t TicksPerMinute = 60 * TicksPerSecond;
    static constexpr std::int64_t TicksPerDay = 86'400 * TicksPerSecond;
    // 9999-12-31T23:59:59.9999999
    static constexpr std::int64_t MaxTicks = 3'652'059 * TicksPerDay - 1;
    static constexpr int MaxOffsetMinutes = 14 * 60;
    // Ticks of 1970-01-01T00:00:00.
    static constexpr std::int64_t UnixEpochTicks = 719'162 * TicksPerDay;

    // 0001-01-01T00:00:00+00:00, the value of a time missing from JSON.
    constexpr DateTimeOffset() = default;

    // clockTicks: the local clock time in ticks since 0001-01-01; offsetMinutes: the offset from UTC.
    // Out-of-range values are refused with std::out_of_range.
    DateTimeOffset(std::int64_t clockTicks, int offsetMinutes);

    static DateTimeOffset FromUtcTicks(std::int64_t utcTicks, int offsetMinutes = 0);
    static DateTimeOffset FromUnixMilliseconds(std::int64_t milliseconds, int offsetMinutes = 0);
    // Keeps the QDateTime's own offset (UTC for UTC, the zone's offset at that time otherwise).
    static DateTimeOffset FromQDateTime(const QDateTime& value);
    // Builds from calendar fields; nullopt when a field is out of range.
    static std::optional<DateTimeOffset> FromParts(int year, int month, int day, int hour, int minute,
                                                   int second, std::int64_t fractionTicks, int offsetMinutes);

    // ISO 8601 as the wire carries it: "2026-03-01T10:15:00Z", "2026-03-01T10:15:00.1234567+01:00",
    // date-only "2026-03-01". A text without an offset takes the machine's local offset at that time.
    static std::optional<DateTimeOffset> Parse(std::string_view text);

    constexpr std::int64_t Ticks() const noexcept { return clockTicks_; }
    constexpr int OffsetMinutes() const noexcept { return offsetMinutes_; }
    constexpr std::int64_t UtcTicks() const noexcept { return clockTicks_ - offsetMinutes_ * TicksPerMinute; }
    std::int64_t ToUnixMilliseconds() const noexcept;
    QDateTime ToQDateTime() const;

    // Wire form: fraction only when not zero (trailing zeros dropped), offset as +hh:mm ("+00:00" for UTC).
    std::string ToIsoString() const;
    // Diagnostic form with all seven fraction digits, which reads back to the same value.
    QString ToString() const;

    // Two values are equal when they name the same instant, whatever their offsets.
    friend constexpr bool operator==(const DateTimeOffset& a, const DateTimeOffset& b) noexcept
    {
        return a.UtcTicks() == b.UtcTicks();
    }
    friend constexpr std::strong_ordering operator<=>(const DateTimeOffset& a,
                                                      const DateTimeOffset& b) noexcept
    {
        return a.UtcTicks() <=> b.UtcTicks();
    }

private:
    std::string Format(bool allFractionDigits) const;

    std::int64_t clockTicks_ = 0;
    int offsetMinutes_ = 0;
};

} // namespace Tarnivex::Contracts
