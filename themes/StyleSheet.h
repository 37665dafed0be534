#pragma once

#include "ThemePalette.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <vector>

namespace Tarnivex::Themes {

// An element as the style sheet sees it: its kind ("text", "border", "button", "toggle-button",
// "link-button", "ellipse", "icon", "control", "top-level", "text-box", "combo-box"), its style classes
// and its live states.
struct StyleElement {
    QString Kind;
    QStringList Classes;
    bool PointerOver = false;
    bool Pressed = false;
    bool Checked = false;
};

// One compound selector: kind.class.class:state:not(.class)
struct SimpleSelector {
    QString Kind;
    bool AnyDerived = false;
    QStringList Classes;
    QStringList NotClasses;
    QStringList States;
};

// Compound selectors joined by descendant (' ') or child ('>') combinators; `ContentPart` when the
// selector ends in "/ content part".
struct ComplexSelector {
    std::vector<SimpleSelector> Parts;
    std::vector<char> Combinators;
    bool ContentPart = false;
};

struct StyleSetting {
    QString Property; // as QML reads it: fontSize, textColor, borderThickness ...
    QString Value;
    bool IsKey = false;
};

struct StyleRule {
    int Number = 0;
    QString Text;
    std::vector<ComplexSelector> Selectors;
    std::vector<StyleSetting> Settings;
};

// The settings that apply to one element: its own and, for buttons, those of its face.
struct ResolvedStyle {
    QVariantMap Own;
    QVariantMap Part;
};

// The application style sheet: 81 styles on the console's style classes, in sheet order. Later styles
// win over earlier ones for the same property. UI thread only.
class StyleSheet {
public:
    static const std::vector<StyleRule>& KestovaStyles();
    // Every class the sheet or the views name, "accent" included.
    static const QStringList& StyleClasses();

    static std::optional<ComplexSelector> ParseSelector(QStringView text);
    // `chain` is the element first, then its styled ancestors, nearest first.
    static bool Matches(const ComplexSelector& selector, const std::vector<const StyleElement*>& chain);
    static bool Matches(const SimpleSelector& selector, const StyleElement& element);
    // Whether `kind` is `base` or derives from it.
    static bool IsKindOf(QStringView kind, QStringView base);

    // Settings with palette keys resolved in `palette`.
    static ResolvedStyle Resolve(const std::vector<const StyleElement*>& chain, ThemePalette& palette);
    static QVariant Value(const StyleSetting& setting, ThemePalette& palette);
};

} // namespace Tarnivex::Themes
