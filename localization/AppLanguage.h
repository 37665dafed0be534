#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>

namespace Tarnivex::Localization {

// One of the four languages of the console. Exactly four instances exist; compare them by address.
class AppLanguage {
public:
    AppLanguage(const AppLanguage&) = delete;
    AppLanguage& operator=(const AppLanguage&) = delete;

    const QString& Tag() const { return tag_; }
    const QString& Name() const { return name_; }
    QString ToString() const { return tag_; }

    static const AppLanguage& English();
    static const AppLanguage& French();
    static const AppLanguage& German();
    static const AppLanguage& Italian();

    // English, French, German, Italian.
    static const std::array<const AppLanguage*, 4>& All();

    // Maps a language tag ("de", "de-CH", "DE") or a POSIX locale name ("de_CH.UTF-8@euro") onto one of
    // the four; none for anything else.
    static const AppLanguage* FromTag(QStringView tag);

    // The preferred tag if it names a language, else the first system tag that does, else English.
    static const AppLanguage& Resolve(const std::optional<QString>& preferredTag,
                                      const QStringList& systemTags);

    // The name of the culture that formats numbers and dates for the language: the system culture when it
    // is of that language and has a region, else the language's tag followed by "-CH".
    static QString FormatCultureName(const AppLanguage& language, const QString& systemCultureName);
    static QLocale FormatCulture(const AppLanguage& language, const QString& systemCultureName);

private:
    AppLanguage(QString tag, QString name) : tag_(std::move(tag)), name_(std::move(name)) {}

    QString tag_;
    QString name_;
};

} // namespace Tarnivex::Localization
