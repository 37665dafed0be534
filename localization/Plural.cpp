/*
 * Picks one of two supplied texts from the count and the language's rule for zero, then lets
 * FormatText fill in the count as its only argument.
 */
#include "Plural.h"

#include "core/Errors.h"
#include "localization/AppLanguage.h"
#include "localization/CurrentLanguage.h"
#include "localization/TextFormat.h"

#include <array>

namespace Tarnivex::Localization {

QString Plural::Format(qint64 count, const QString& one, const QString& other,
                       const std::optional<QString>& culture)
{
    if (one.isNull()) {
        throw Core::ArgumentError("one");
    }
    if (other.isNull()) {
        throw Core::ArgumentError("other");
    }
    const AppLanguage* language = AppLanguage::FromTag(culture ? *culture : CurrentLanguage::UiCultureName());
    // Identity is compared, so this relies on FromTag returning the very object French() refers
    // to; a null language compares unequal and 0 takes `other`.
    const bool singular = count == 1 || count == -1 || (count == 0 && language == &AppLanguage::French());
    const std::array<TextArg, 1> args{count};
    return FormatText(singular ? one : other, args);
}

} // namespace Tarnivex::Localization
