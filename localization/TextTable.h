#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <span>
#include <string_view>

namespace Tarnivex::Localization {

// The texts of one catalog in each of its languages, generated from the catalog's data file.
// The first language is English, the base every other language falls back to.
struct TextTable {
    const char* name;
    int count;
    const char* const* keys; // in the data file's order
    const int* sorted;       // indices of keys in byte order, for lookup
    int languageCount;
    const char* const* languages;    // tags, "en" first
    const char* const* const* texts; // [language][index], UTF-8

    QString Name() const { return QString::fromLatin1(name); }
    QString KeyAt(int index) const { return QString::fromLatin1(keys[index]); }

    // The index of a key, or -1.
    int IndexOf(QStringView key) const;

    bool HasLanguage(QStringView tag) const { return LanguageIndex(tag) >= 0; }

    // The text in the language of the tag, else English; none for a key the catalog lacks.
    std::optional<QString> Lookup(QStringView key, QStringView languageTag) const;

    // The text of the language's own table, without falling back to English.
    std::optional<QString> OwnText(QStringView key, QStringView languageTag) const;

    // The text in the current user-interface language (English before one is applied).
    QString TextAt(int index) const;
    QString TextAt(int index, QStringView languageTag) const;

    // Every generated catalog, by name order; Find gives one by its exact name.
    static std::span<const TextTable* const> All();
    static const TextTable* Find(QStringView name);

private:
    int LanguageIndex(QStringView tag) const;
};

} // namespace Tarnivex::Localization
