#pragma once

#include <QString>

namespace Tarnivex::Localization {

// Byte counts in units of powers of 1,024 (B, KB, MB, GB; o, Ko, Mo, Go on a French console).
class FileSize {
public:
    static QString Format(qint64 bytes);
};

} // namespace Tarnivex::Localization
