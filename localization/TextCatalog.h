#pragma once

#include "localization/LanguageObservable.h"
#include "localization/TextTable.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace Tarnivex::Localization {

// Catalogs reached by name: lookup of a qualified key "Catalog.Key" for views, and the rendering of
// reason codes through the code catalogs. Safe for concurrent reading and registration.
class TextCatalog {
public:
    // A second registration of a domain replaces the first.
    static void Register(const QString& domain, const TextTable* resources);

    // Appends a catalog whose keys are reason codes.
    static void RegisterCodes(const TextTable* resources);

    // The text in the current language, or "[" + key + "]" when no registered catalog has it.
    static QString Get(const QString& qualifiedKey);

    // Get of the key, delivered again after every language change.
    static LanguageObservable<QString> Observe(const QString& qualifiedKey);

    // The code's catalog text filled with the arguments, else the fallback unchanged.
    static QString Render(const QString& code, const QString& fallback,
                          const std::optional<QStringList>& arguments);
};

} // namespace Tarnivex::Localization
