#pragma once

class QQmlEngine;

namespace Tarnivex::Themes {

// Readies a QML engine for the theme module: the import path under which the module's files lie in the
// program's resources, and the image provider of the brand artwork. Call once per engine before loading
// a view that imports Tarnivex.Themes.
class ThemeEngine {
public:
    static void Install(QQmlEngine& engine);
};

} // namespace Tarnivex::Themes
