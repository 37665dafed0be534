/*
 * Looks up texts in constant arrays: a binary search turns the key into an index, a scan turns the
 * tag into a language row, and the two select a UTF-8 string. Lookup falls back to row 0 for an
 * unknown tag, while OwnText reports it as missing.
 */
#include "TextTable.h"

#include "localization/CurrentLanguage.h"

#include <algorithm>
#include <cstring>

namespace Tarnivex::Localization {

int TextTable::IndexOf(QStringView key) const
{
    const QByteArray wanted = key.toUtf8();
    const int* end = sorted + count;
    // The search is correct only while `sorted` lists the keys in strcmp order.
    const int* found = std::lower_bound(sorted, end, wanted, [this](int index, const QByteArray& value) {
        return std::strcmp(keys[index], value.constData()) < 0;
    });
    // lower_bound gives the first key not less than the wanted one, so equality still has to be
    // checked.
    if (found != end && std::strcmp(keys[*found], wanted.constData()) == 0) {
        return *found;
    }
    return -1;
}

int TextTable::LanguageIndex(QStringView tag) const
{
    for (int i = 0; i < languageCount; ++i) {
        if (tag == QLatin1StringView(languages[i])) {
            return i;
        }
    }
    return -1;
}

QString TextTable::TextAt(int index, QStringView languageTag) const
{
    // An unknown tag gives -1, raised here to row 0. The key index is not checked and must lie
    // within 0 to count - 1.
    const int language = std::max(LanguageIndex(languageTag), 0);
    return QString::fromUtf8(texts[language][index]);
}

QString TextTable::TextAt(int index) const
{
    return TextAt(index, CurrentLanguage::Current().Tag());
}

std::optional<QString> TextTable::Lookup(QStringView key, QStringView languageTag) const
{
    const int index = IndexOf(key);
    if (index < 0) {
        return std::nullopt;
    }
    return TextAt(index, languageTag);
}

std::optional<QString> TextTable::OwnText(QStringView key, QStringView languageTag) const
{
    const int index = IndexOf(key);
    const int language = LanguageIndex(languageTag);
    if (index < 0 || language < 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(texts[language][index]);
}

const TextTable* TextTable::Find(QStringView name)
{
    for (const TextTable* table : All()) {
        if (name == QLatin1StringView(table->name)) {
            return table;
        }
    }
    return nullptr;
}

} // namespace Tarnivex::Localization
