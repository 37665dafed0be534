/*
 * Maps loosely written language and locale tags onto four shared language objects and derives the
 * locale for numbers and dates. Each object is a function-local static built on first use, so its
 * address is its identity. Resolve passes tags to FromTag in order of preference and falls back to
 * English. FormatCultureName uses FromTag too, to test whether the system culture belongs to the
 * given language.
 */
#include "AppLanguage.h"

namespace Tarnivex::Localization {

const AppLanguage& AppLanguage::English()
{
    static const AppLanguage language(QStringLiteral("en"), QStringLiteral("English"));
    return language;
}

const AppLanguage& AppLanguage::French()
{
    static const AppLanguage language(QStringLiteral("fr"), QStringLiteral("Français"));
    return language;
}

const AppLanguage& AppLanguage::German()
{
    static const AppLanguage language(QStringLiteral("de"), QStringLiteral("Deutsch"));
    return language;
}

const AppLanguage& AppLanguage::Italian()
{
    static const AppLanguage language(QStringLiteral("it"), QStringLiteral("Italiano"));
    return language;
}

const std::array<const AppLanguage*, 4>& AppLanguage::All()
{
    static const std::array<const AppLanguage*, 4> all{&English(), &French(), &German(), &Italian()};
    return all;
}

const AppLanguage* AppLanguage::FromTag(QStringView tag)
{
    QStringView text = tag.trimmed();
    if (text.isEmpty()) {
        return nullptr;
    }
    // Cuts the encoding and modifier, then the region: "de_CH.UTF-8@euro" becomes "de_CH", then
    // "de". "C.UTF-8" ends as "c", which matches no language, so Resolve moves on to the next tag.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'.' || text[i] == u'@') {
            text = text.left(i);
            break;
        }
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'-' || text[i] == u'_') {
            text = text.left(i);
            break;
        }
    }
    // Culture-independent lower case: only ASCII letters change.
    QString piece = text.toString();
    for (QChar& c : piece) {
        if (c >= u'A' && c <= u'Z') {
            c = QChar(c.unicode() + 32);
        }
    }
    // The ISO 639 code for Swiss German, so "gsw-CH" gives German.
    if (piece == u"gsw") {
        return &German();
    }
    for (const AppLanguage* language : All()) {
        if (language->Tag() == piece) {
            return language;
        }
    }
    return nullptr;
}

const AppLanguage& AppLanguage::Resolve(const std::optional<QString>& preferredTag,
                                        const QStringList& systemTags)
{
    if (preferredTag) {
        if (const AppLanguage* preferred = FromTag(*preferredTag)) {
            return *preferred;
        }
    }
    for (const QString& tag : systemTags) {
        if (const AppLanguage* language = FromTag(tag)) {
            return *language;
        }
    }
    return English();
}

QString AppLanguage::FormatCultureName(const AppLanguage& language, const QString& systemCultureName)
{
    QString name = systemCultureName;
    name.replace(u'_', u'-');
    // Both tests must hold. For German, "de_AT" is kept as "de-AT", while "de" (no region) and
    // "fr_FR" (another language) both give "de-CH".
    if (FromTag(name) == &language && name.contains(u'-')) {
        return name;
    }
    return language.Tag() + QStringLiteral("-CH");
}

QLocale AppLanguage::FormatCulture(const AppLanguage& language, const QString& systemCultureName)
{
    return QLocale(FormatCultureName(language, systemCultureName));
}

} // namespace Tarnivex::Localization
