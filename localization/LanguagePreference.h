#pragma once

#include "localization/AppLanguage.h"

#include <QString>

#include <optional>
#include <stdexcept>

namespace Tarnivex::Localization {

// Writing or deleting the saved-language file failed.
class LanguageFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The saved-language file: the tag alone, UTF-8, no line end.
class LanguagePreference {
public:
    // The saved tag, or none when the file is missing, unreadable or holds no known language.
    // Only the first 64 bytes count.
    static std::optional<QString> Read(const QString& path);

    // Writes the language's tag as the whole file (creating the folders), or deletes the file for none.
    // Throws LanguageFileError.
    static void Write(const QString& path, const AppLanguage* language);
};

} // namespace Tarnivex::Localization
