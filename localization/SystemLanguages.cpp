/*
 * Turns locale environment variables into an ordered list of language names. One locale is chosen
 * first and decides whether the priority list is read; when nothing usable results, Preferred
 * substitutes the current culture name.
 */
#include "SystemLanguages.h"

#include "localization/CurrentLanguage.h"

namespace Tarnivex::Localization {

const QStringList& SystemLanguages::LocaleVariables()
{
    static const QStringList names{QStringLiteral("LC_ALL"), QStringLiteral("LC_MESSAGES"),
                                   QStringLiteral("LANG")};
    return names;
}

bool SystemLanguages::IsNeutralLocale(QStringView name)
{
    return name == u"C" || name == u"POSIX" || name.startsWith(u"C.");
}

QStringList SystemLanguages::FromLinuxEnvironment(const VariableReader& reader)
{
    QString locale;
    for (const QString& name : LocaleVariables()) {
        // A variable that is set but empty counts as unset, so the next one is tried.
        if (auto value = reader(name); value && !value->isEmpty()) {
            locale = *value;
            break;
        }
    }
    // A neutral locale also switches off LANGUAGE, which is not even read then.
    if (locale.isEmpty() || IsNeutralLocale(locale)) {
        return {};
    }
    QStringList list;
    const QString priority = reader(PriorityVariable()).value_or(QString());
    for (const QString& piece : priority.split(u':')) {
        const QString entry = piece.trimmed();
        if (!entry.isEmpty() && !IsNeutralLocale(entry)) {
            list.append(entry);
        }
    }
    // With LANGUAGE "de:fr" and LANG "en_US.UTF-8" the result is de, fr, en_US.UTF-8; repeated
    // entries are kept.
    list.append(locale);
    return list;
}

QStringList SystemLanguages::Preferred(const Environment& environment)
{
    QStringList list =
        FromLinuxEnvironment([&environment](const QString& name) { return environment.Variable(name); });
    if (list.isEmpty()) {
        list.append(CurrentLanguage::UiCultureName());
    }
    return list;
}

} // namespace Tarnivex::Localization
