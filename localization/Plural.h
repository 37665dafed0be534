#pragma once

#include <QString>

#include <optional>

namespace Tarnivex::Localization {

// Chooses the singular or plural text of a count and fills {0} with it.
class Plural {
public:
    // The culture only decides the language rule (default: the user-interface culture): French treats
    // -1, 0 and 1 as singular, every other language only -1 and 1. The count is written as a plain integer.
    static QString Format(qint64 count, const QString& one, const QString& other,
                          const std::optional<QString>& culture = std::nullopt);
};

} // namespace Tarnivex::Localization
