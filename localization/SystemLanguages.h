#pragma once

#include "localization/Environment.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace Tarnivex::Localization {

// The languages the system asks for, from the locale variables.
class SystemLanguages {
public:
    using VariableReader = std::function<std::optional<QString>(const QString& name)>;

    // The locale variables in the order they are consulted, then the priority list variable.
    static const QStringList& LocaleVariables();
    static QString PriorityVariable() { return QStringLiteral("LANGUAGE"); }

    // Tags and locale names, most preferred first; never empty: without a usable locale, the name of the
    // current user-interface culture (empty before a language is applied).
    static QStringList Preferred(const Environment& environment = Environment::Process());

    // The LANGUAGE entries and then the locale itself; empty without a locale or with a neutral one.
    static QStringList FromLinuxEnvironment(const VariableReader& reader);

    // "C", "POSIX" and "C.<code set>": locales that name no language.
    static bool IsNeutralLocale(QStringView name);
};

} // namespace Tarnivex::Localization
