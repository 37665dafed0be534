/*
 * Turns an item's kind, classes and states into settings, face colours and the text values it
 * hands down. ResolveAncestry links the object to the nearest styled object above; Recompute then
 * matches the sheet against that chain, merges the result with the standard theme and stores it.
 * Setters, theme changes and the parent's invalidated signal all lead to Recompute, whose own
 * invalidated signal carries the change further down. Children read the parent's stored outputs
 * directly, so these must be stored before the signal goes out.
 */
#include "Style.h"

#include "StandardControlTheme.h"
#include "Theme.h"
#include "ThemeTree.h"

#include "core/PostToMain.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace Tarnivex::Themes {

namespace {

// A missing key gives the fallback, so nested calls form a priority order: the outermost map wins,
// the innermost value comes last.
template <typename T> T Take(const QVariantMap& map, const char* key, T fallback)
{
    const auto it = map.constFind(QLatin1String(key));
    return it != map.constEnd() ? it->value<T>() : fallback;
}

bool Has(const QVariantMap& map, const char* key)
{
    return map.contains(QLatin1String(key));
}

} // namespace

StyleAttached::StyleAttached(QObject* owner)
    : QObject(owner), item_(ThemeItemOf(owner)), theme_(ThemeAttached::Of(owner))
{
    // Not structural: a new palette does not change which selectors match, so elements inside need
    // a signal from here only when these outputs change.
    connect(theme_, &ThemeAttached::changed, this, [this] { Recompute(false); });
    connect(theme_, &ThemeAttached::ancestryChanged, this, &StyleAttached::ResolveAncestry);
    // Styled ancestors declared in the same component may get their attached objects only after this
    // one; look again once the component is complete.
    Core::PostToMain(this, [this] { ResolveAncestry(); });
    ResolveAncestry();
}

StyleAttached* StyleAttached::Find(QObject* object)
{
    // The false argument keeps the lookup from creating an attached object; otherwise the walk in
    // ResolveAncestry would turn plain items into styled ones.
    return qobject_cast<StyleAttached*>(qmlAttachedPropertiesObject<Style>(object, false));
}

void StyleAttached::ResolveAncestry()
{
    StyleAttached* found = nullptr;
    for (QQuickItem* up = ThemeParentItem(item_); up != nullptr && found == nullptr;
         up = ThemeParentItem(up)) {
        found = Find(up);
        if (found == nullptr && up->parentItem() == nullptr && up->window() != nullptr &&
            up == up->window()->contentItem())
            found = Find(up->window());
    }
    // A style attached to the window itself can be found again through the content item. As its
    // own parent it would answer its own structural invalidated signal with another Recompute,
    // without end.
    if (found == this)
        found = nullptr;
    if (found != parentNode_) {
        disconnect(parentConnection_);
        parentNode_ = found;
        if (found != nullptr)
            parentConnection_ = connect(found, &StyleAttached::invalidated, this, &StyleAttached::Recompute);
    }
    // Runs even when the parent is unchanged, since the call from the constructor has to fill the
    // outputs of an element with no styled ancestor too.
    Recompute(true);
}

int StyleAttached::Alignment() const
{
    // An unset or different word adds no flag, so 0 means no placement was asked for. "right" with
    // "centre" gives 0x02 | 0x80 = 130.
    int alignment = 0;
    const QString h = values_.value(QStringLiteral("horizontalAlignment")).toString();
    const QString v = values_.value(QStringLiteral("verticalAlignment")).toString();
    if (h == QLatin1String("left"))
        alignment |= Qt::AlignLeft;
    else if (h == QLatin1String("centre"))
        alignment |= Qt::AlignHCenter;
    else if (h == QLatin1String("right"))
        alignment |= Qt::AlignRight;
    if (v == QLatin1String("top"))
        alignment |= Qt::AlignTop;
    else if (v == QLatin1String("centre"))
        alignment |= Qt::AlignVCenter;
    else if (v == QLatin1String("bottom"))
        alignment |= Qt::AlignBottom;
    return alignment;
}

void StyleAttached::SetKind(const QString& kind)
{
    if (element_.Kind == kind)
        return;
    element_.Kind = kind;
    Recompute(true);
}

void StyleAttached::SetClasses(const QString& classes)
{
    if (classes_ == classes)
        return;
    classes_ = classes;
    element_.Classes = classes.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    Recompute(true);
}

void StyleAttached::SetPointerOver(bool on)
{
    if (element_.PointerOver == on)
        return;
    element_.PointerOver = on;
    Recompute(true);
}

void StyleAttached::SetPressed(bool on)
{
    if (element_.Pressed == on)
        return;
    element_.Pressed = on;
    Recompute(true);
}

void StyleAttached::SetChecked(bool on)
{
    if (element_.Checked == on)
        return;
    element_.Checked = on;
    Recompute(true);
}

void StyleAttached::SetEnabled(bool on)
{
    if (enabled_ == on)
        return;
    // Kept outside element_, where selectors cannot test it; it matters to ButtonFace, which picks
    // the disabled colours.
    enabled_ = on;
    Recompute(true);
}

void StyleAttached::Recompute(bool structural)
{
    ThemePalette& palette = *theme_->Palette();
    // The chain runs from this element upwards, the order StyleSheet::Matches expects, and stops
    // at 64 entries. It borrows pointers into live objects and must not outlast this call.
    std::vector<const StyleElement*> chain{&element_};
    for (StyleAttached* up = parentNode_; up != nullptr && chain.size() < 64; up = up->parentNode_)
        chain.push_back(&up->element_);
    const ResolvedStyle resolved = StyleSheet::Resolve(chain, palette);

    QVariantMap values = StandardControlTheme::Defaults(element_.Kind, palette);
    for (auto it = resolved.Own.cbegin(); it != resolved.Own.cend(); ++it)
        values.insert(it.key(), it.value());
    const QVariantMap& own = resolved.Own;
    const QVariantMap& part = resolved.Part;
    const StyleAttached* above = parentNode_;
    const QString& kind = element_.Kind;
    // IsKindOf counts "top-level" as a control. It is taken out here so that a surface takes its
    // font size and family from above instead of the control defaults.
    const bool control = StyleSheet::IsKindOf(kind, u"control") && kind != QLatin1String("top-level");

    // A top-level surface starts its own text colour, as the standard theme's window does, so a surface
    // shown in another variant than its window does not inherit the window's text colour.
    const bool topLevel = kind == QLatin1String("top-level");
    const QColor inherited =
        above != nullptr && !topLevel ? above->foreground_ : palette.color(QStringLiteral("TextBrush"));
    QColor foreground = inherited;
    QColor faceBackground = Qt::transparent;
    QColor faceBorder = Qt::transparent;
    if (StandardControlTheme::IsButtonKind(kind)) {
        const auto face = StandardControlTheme::ButtonFace(element_, enabled_, palette);
        // For the text colour the face's part wins over the element's own setting, then the
        // standard face. Fill and border skip the own settings, which stay readable in `values`.
        foreground = Take(part, "textColor", Take(own, "textColor", face.Foreground));
        faceBackground = Take(part, "background", face.Background);
        faceBorder = Take(part, "borderColor", face.Border);
    } else if (kind == QLatin1String("text")) {
        foreground = Take(own, "textColor", inherited);
    } else if (kind == QLatin1String("icon")) {
        foreground = Take(own, "strokeColor", inherited);
    } else {
        // The "inherited" settings win because foreground_ is what elements inside start from; the
        // plain text colour stands in when the sheet gives no separate one.
        foreground = Take(own, "inheritedTextColor", Take(own, "textColor", inherited));
        faceBackground = Take(own, "background", faceBackground);
        faceBorder = Take(own, "borderColor", faceBorder);
    }

    double size = above != nullptr ? above->fontSize_ : palette.number(QStringLiteral("FontSize13"));
    if (control)
        size = palette.number(QStringLiteral("ControlContentThemeFontSize"));
    size = Take(own, "inheritedFontSize", Take(own, "fontSize", size));

    QString family = above != nullptr ? above->fontFamily_ : palette.fontFamily(QStringLiteral("UiFont"));
    if (control)
        family = palette.fontFamily(QStringLiteral("ContentControlThemeFontFamily"));
    family = Take(own, "fontFamily", family);

    const int inheritedWeight = above != nullptr && !topLevel ? above->fontWeight_ : 400;
    // Reads the merged map, so a button starts from its default 400 even inside a parent of weight
    // 600, while a text element without a weight of its own takes the 600.
    const int weight = static_cast<int>(Take(values, "fontWeight", static_cast<double>(inheritedWeight)));
    if (!Has(own, "fontWeight") && !control)
        values.remove(QStringLiteral("fontWeight"));

    const bool same = values_ == values && part_ == part && foreground_ == foreground &&
                      faceBackground_ == faceBackground && faceBorder_ == faceBorder && fontSize_ == size &&
                      fontFamily_ == family && fontWeight_ == weight;
    if (!same) {
        values_ = values;
        part_ = part;
        foreground_ = foreground;
        faceBackground_ = faceBackground;
        faceBorder_ = faceBorder;
        fontSize_ = size;
        fontFamily_ = family;
        fontWeight_ = weight;
        Q_EMIT changed();
    }
    // What lies inside depends on these outputs, and on this element itself through its selectors.
    if (!same || structural)
        Q_EMIT invalidated(structural);
}

} // namespace Tarnivex::Themes
