/*
 * Estimates the time a copy job still needs from one progress report, and compares and prints such
 * reports.
 */
#include "CopyProgress.h"

#include <cmath>
#include <limits>

namespace Tarnivex::Files {

std::optional<Core::Ticks> CopyProgress::Remaining() const
{
    // Written as a negation so that a NaN rate is turned away too.
    if (!(BytesPerSecond > 0) || Bytes < BytesDone) {
        return std::nullopt;
    }
    // A tick is 100 ns: 3,000 bytes left at 1,000 per second give 30,000,000 ticks.
    const double ticks = static_cast<double>(Bytes - BytesDone) / BytesPerSecond * 10'000'000.0;
    // Converting a double beyond the 64-bit range is undefined, so a huge estimate becomes the
    // largest tick count.
    if (!(ticks < 9.2e18)) {
        return Core::Ticks(std::numeric_limits<std::int64_t>::max());
    }
    return Core::Ticks(static_cast<std::int64_t>(ticks));
}

bool CopyProgress::operator==(const CopyProgress& other) const
{
    // NaN differs from itself; without this, a report holding it would not equal its own copy.
    const bool sameRate = BytesPerSecond == other.BytesPerSecond ||
                          (std::isnan(BytesPerSecond) && std::isnan(other.BytesPerSecond));
    return Files == other.Files && FilesDone == other.FilesDone && Bytes == other.Bytes &&
           BytesDone == other.BytesDone && Current == other.Current && sameRate &&
           Reconnecting == other.Reconnecting;
}

QString CopyProgress::ToString() const
{
    const auto remaining = Remaining();
    return QStringLiteral(
               "CopyProgress { Files = %1, FilesDone = %2, Bytes = %3, BytesDone = %4, Current = %5, "
               "BytesPerSecond = %6, Reconnecting = %7, Remaining = %8 }")
        .arg(Files)
        .arg(FilesDone)
        .arg(Bytes)
        .arg(BytesDone)
        .arg(Current.value_or(QString()))
        .arg(BytesPerSecond)
        .arg(Reconnecting ? QStringLiteral("True") : QStringLiteral("False"),
             remaining ? QString::number(remaining->count()) : QString());
}

} // namespace Tarnivex::Files
