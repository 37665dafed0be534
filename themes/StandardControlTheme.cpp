/*
 * Supplies the look a control has before the style sheet refines it: the colours of a button's
 * face, found under palette key names built from kind, classes and states, and a map of default
 * metrics. The functions are static and keep no state, so the palette passed in decides the
 * variant. StyleAttached::Recompute lays the sheet's own settings over the Defaults map and uses
 * the ButtonFace colours as fallbacks, so the map keys here must be spelled as the sheet's
 * property names are.
 */
#include "StandardControlTheme.h"

namespace Tarnivex::Themes {

namespace {

QVariantMap Sides(double left, double top, double right, double bottom)
{
    return {{QStringLiteral("left"), left},
            {QStringLiteral("top"), top},
            {QStringLiteral("right"), right},
            {QStringLiteral("bottom"), bottom}};
}

// The palette key of a state: "<base><state>" as the standard theme names them.
QString StateKey(const QString& base, const QString& part, const StyleElement& e, bool enabled)
{
    // Several states can hold at once, so the order of the tests is the priority: a pressed accent
    // button under the pointer gives "AccentButtonBackgroundPressed", and a disabled one gives
    // "AccentButtonBackgroundDisabled" whatever else holds.
    if (!enabled)
        return base + part + QStringLiteral("Disabled");
    if (e.Pressed)
        return base + part + QStringLiteral("Pressed");
    if (e.PointerOver)
        return base + part + QStringLiteral("PointerOver");
    return base + part;
}

} // namespace

bool StandardControlTheme::IsButtonKind(QStringView kind)
{
    return kind == QLatin1String("button") || kind == QLatin1String("toggle-button") ||
           kind == QLatin1String("link-button");
}

StandardControlTheme::Face StandardControlTheme::ButtonFace(const StyleElement& e, bool enabled,
                                                            ThemePalette& palette)
{
    Face face;
    const auto color = [&palette](const QString& key) { return palette.color(key); };
    if (e.Kind == QLatin1String("link-button")) {
        // White with zero alpha, the same value StyleSheet::Value returns for "transparent".
        face.Background = QColor::fromRgba(0x00FFFFFF);
        face.Border = face.Background;
        face.Foreground =
            enabled
                ? color(StateKey(QStringLiteral("HyperlinkButton"), QStringLiteral("Foreground"), e, true))
                : color(QStringLiteral("ButtonForegroundDisabled"));
        return face;
    }
    QString base = QStringLiteral("Button");
    // The accent class counts for push buttons alone; a toggle button that carries it keeps the
    // plain base.
    if (e.Kind == QLatin1String("button") && e.Classes.contains(QStringLiteral("accent")))
        base = QStringLiteral("AccentButton");
    const bool toggle = e.Kind == QLatin1String("toggle-button");
    if (toggle && enabled) {
        // The palette has no disabled keys for toggle buttons; a disabled one looks like a disabled button.
        const QString checked = e.Checked ? QStringLiteral("Checked") : QString();
        const QString state = e.Pressed       ? QStringLiteral("Pressed")
                              : e.PointerOver ? QStringLiteral("PointerOver")
                                              : QString();
        // The checked word comes before the state word in these keys: a checked button under the
        // pointer reads "ToggleButtonBackgroundCheckedPointerOver".
        face.Background = color(QStringLiteral("ToggleButtonBackground") + checked + state);
        face.Foreground = color(QStringLiteral("ToggleButtonForeground") + checked + state);
        face.Border = color(QStringLiteral("ToggleButtonBorderBrush") + checked + state);
        return face;
    }
    // Push buttons and disabled toggle buttons arrive here. The latter still have the base
    // "Button", so whether they are checked no longer shows in these colours.
    face.Background = color(StateKey(base, QStringLiteral("Background"), e, enabled));
    face.Foreground = color(StateKey(base, QStringLiteral("Foreground"), e, enabled));
    // The standard button border key has no state suffix for the resting look.
    face.Border = color(StateKey(base, QStringLiteral("BorderBrush"), e, enabled));
    return face;
}

QVariantMap StandardControlTheme::Defaults(QStringView kind, ThemePalette& palette)
{
    // A kind outside the two branches below, such as "text", gets an empty map, so its values come
    // from the sheet alone.
    QVariantMap defaults;
    const double radius = palette.number(QStringLiteral("ControlCornerRadius"));
    if (IsButtonKind(kind)) {
        // ButtonPadding of the brand resources replaces the theme's own.
        defaults.insert(QStringLiteral("padding"), Sides(12, 5, 12, 5));
        const double t = kind == QLatin1String("link-button")
                             ? 0
                             : palette.number(QStringLiteral("ButtonBorderThemeThickness"));
        defaults.insert(QStringLiteral("borderThickness"), Sides(t, t, t, t));
        defaults.insert(QStringLiteral("cornerRadius"), radius);
        defaults.insert(QStringLiteral("minimumHeight"), 0.0);
        defaults.insert(QStringLiteral("minimumWidth"), 0.0);
        defaults.insert(QStringLiteral("fontWeight"), 400.0);
    } else if (kind == QLatin1String("text-box") || kind == QLatin1String("combo-box")) {
        defaults.insert(QStringLiteral("padding"), Sides(10, 5, 6, 6));
        const double t = palette.number(QStringLiteral("TextControlBorderThemeThickness"));
        defaults.insert(QStringLiteral("borderThickness"), Sides(t, t, t, t));
        defaults.insert(QStringLiteral("cornerRadius"), radius);
        // TextControlThemeMinHeight of the brand resources.
        defaults.insert(QStringLiteral("minimumHeight"), 32.0);
        defaults.insert(QStringLiteral("fontWeight"), 400.0);
    }
    return defaults;
}

} // namespace Tarnivex::Themes
