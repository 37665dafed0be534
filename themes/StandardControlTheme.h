#pragma once

#include "StyleSheet.h"
#include "ThemePalette.h"

#include <QColor>
#include <QVariantMap>

namespace Tarnivex::Themes {

// The looks of the standard control theme that the style sheet refines: button faces per state through
// the palette's standard keys, and the metrics the sheet does not set.
class StandardControlTheme {
public:
    struct Face {
        QColor Background;
        QColor Border;
        QColor Foreground;
    };

    static bool IsButtonKind(QStringView kind);
    // The face of a push, toggle or link button in its states. `enabled` false gives the disabled look.
    static Face ButtonFace(const StyleElement& element, bool enabled, ThemePalette& palette);
    // The metrics a control takes when the sheet gives none: padding, border thickness, corner radius,
    // minimum height, font weight.
    static QVariantMap Defaults(QStringView kind, ThemePalette& palette);
};

} // namespace Tarnivex::Themes
