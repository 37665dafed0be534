#include "DevicePresence.h"

#include "localization/CurrentLanguage.h"
#include "localization/PresenceTexts.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

namespace Tarnivex::Workspace {
namespace {

using Contracts::DateTimeOffset;
using Localization::CurrentLanguage;
using Localization::PresenceTexts;

constexpr std::int64_t TicksPerMinute = DateTimeOffset::TicksPerMinute;
constexpr std::int64_t TicksPerHour = 60 * TicksPerMinute;
constexpr std::int64_t TicksPerDay = DateTimeOffset::TicksPerDay;

// In the computer's time zone, read once: Qt's own local time asks the C library, which looks /etc/localtime
// up again at every conversion, a file-system lookup per row that was most of the cost of a list of thousands
// of computers.
QDateTime Local(const DateTimeOffset& time)
{
    static const QTimeZone zone = QTimeZone::systemTimeZone();
    return time.ToQDateTime().toTimeZone(zone);
}

QString ShortTime(const DateTimeOffset& time)
{
    return CurrentLanguage::FormatLocale().toString(Local(time).time(), QLocale::ShortFormat);
}

} // namespace

QString DevicePresence::LastSeen(const DateTimeOffset& lastSeen, const DateTimeOffset& now)
{
    const std::int64_t elapsed = now.UtcTicks() - lastSeen.UtcTicks();
    if (elapsed < TicksPerMinute)
        return PresenceTexts::JustNow();
    if (elapsed < TicksPerHour)
        return PresenceTexts::MinutesAgo(elapsed / TicksPerMinute);
    if (elapsed < TicksPerDay)
        return PresenceTexts::HoursAgo(elapsed / TicksPerHour);
    if (elapsed < 7 * TicksPerDay)
        return PresenceTexts::DaysAgo(elapsed / TicksPerDay);
    return PresenceTexts::OnDate(ShortDate(lastSeen));
}

QString DevicePresence::ShortDate(const DateTimeOffset& time)
{
    return CurrentLanguage::FormatLocale().toString(Local(time).date(), QLocale::ShortFormat);
}

QString DevicePresence::LastSeenExact(const DateTimeOffset& lastSeen)
{
    return PresenceTexts::LastSeenExact(ShortDate(lastSeen), ShortTime(lastSeen));
}

} // namespace Tarnivex::Workspace
