/*
 * Turns a byte count into text with a unit based on powers of 1024. The current language picks the
 * unit's letters, while the separately held formatting locale shapes the number.
 */
#include "FileSize.h"

#include "localization/CurrentLanguage.h"
#include "localization/TextArg.h"

namespace Tarnivex::Localization {

namespace {

QString Unit(bool french, const char16_t* frenchUnit, const char16_t* unit)
{
    return QString::fromUtf16(french ? frenchUnit : unit);
}

} // namespace

QString FileSize::Format(qint64 bytes)
{
    const bool french = &CurrentLanguage::Current() == &AppLanguage::French();
    const QLocale locale = CurrentLanguage::FormatLocale();
    constexpr qint64 kilo = 1024;
    constexpr qint64 mega = kilo * 1024;
    constexpr qint64 giga = mega * 1024;
    // Negative counts also end here, whatever their size.
    if (bytes < kilo) {
        return FormatDecimal(static_cast<double>(bytes), 0, 0, locale) + Unit(french, u" o", u" B");
    }
    if (bytes < mega) {
        // The cast comes before the division to keep the fraction: 1536 bytes give 1.5, not 1. The
        // unit is chosen before rounding, so 1048575 bytes still count as KB.
        return FormatDecimal(static_cast<double>(bytes) / kilo, 0, 1, locale) + Unit(french, u" Ko", u" KB");
    }
    if (bytes < giga) {
        return FormatDecimal(static_cast<double>(bytes) / mega, 0, 1, locale) + Unit(french, u" Mo", u" MB");
    }
    // The largest unit, so 2048 GB stays in GB.
    return FormatDecimal(static_cast<double>(bytes) / giga, 0, 2, locale) + Unit(french, u" Go", u" GB");
}

} // namespace Tarnivex::Localization
