#pragma once

#include <QString>
#include <QStringList>

namespace Tarnivex::Themes {

// The embedded font files of the Signal, Workshop and Contrast families, under ":/Assets/Fonts/". A family's
// files are given to the font database when a palette first names it, so that a start in another family
// reads none of them.
class ThemeFonts final {
public:
    // Registers every embedded file with the font database once; later calls do nothing. Returns how
    // many files the database accepted.
    static int RegisterEmbedded();
    static const QStringList& EmbeddedFiles();
    // Registers the embedded files of `family` once. False when no embedded file is of that family, or the
    // database accepted none of them.
    static bool RegisterFamily(const QString& family);
    // The first family of `candidates` that is embedded or that the font database knows, else the last
    // candidate. Registers the embedded family it picks.
    static QString FirstAvailable(const QStringList& candidates);
};

} // namespace Tarnivex::Themes
