#pragma once

#include "localization/AppLanguage.h"

#include <QString>

namespace Tarnivex::Localization {

// A country of the table: its ISO 3166-1 alpha-2 code, international calling code (digits, no "+")
// and its name in the four languages.
struct Country {
    QString Code;
    QString CallingCode;
    QString English;
    QString French;
    QString German;
    QString Italian;

    bool operator==(const Country&) const = default;

    // French, German or Italian by the language's tag, English for any other.
    const QString& NameIn(const AppLanguage& language) const;

    QString ToString() const;
};

} // namespace Tarnivex::Localization
