/*
 * Picks a country's name by language tag and writes a country out as text. NameIn returns a
 * reference to a member, valid only while the country itself exists.
 */
#include "Country.h"

namespace Tarnivex::Localization {

const QString& Country::NameIn(const AppLanguage& language) const
{
    if (language.Tag() == u"fr") {
        return French;
    }
    if (language.Tag() == u"de") {
        return German;
    }
    if (language.Tag() == u"it") {
        return Italian;
    }
    return English;
}

QString Country::ToString() const
{
    // The multi-argument arg fills all markers in one pass, so a "%1" inside a value is not
    // replaced.
    return QStringLiteral("Country { Code = %1, CallingCode = %2, English = %3, French = %4, German = %5, "
                          "Italian = %6 }")
        .arg(Code, CallingCode, English, French, German, Italian);
}

} // namespace Tarnivex::Localization
