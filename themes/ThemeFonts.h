#pragma once

#include <QString>
#include <QStringList>

namespace Tarnivex::Themes {

// The embedded font files of the Signal, Workshop and Contrast families, under ":/Assets/Fonts/".
class ThemeFonts final {
public:
    // Registers every embedded file with the font database once; later calls do nothing. Returns how
    // many files the database accepted.
    static int RegisterEmbedded();
    static const QStringList& EmbeddedFiles();
    // The first family of `candidates` that the font database knows, else the last candidate.
    static QString FirstAvailable(const QStringList& candidates);
};

} // namespace Tarnivex::Themes
