/*
 * Checks the style sheet from its raw rules to the values an element ends up with. Selectors are
 * first parsed and matched by themselves; after that, made-up elements are resolved with their
 * ancestors against a real palette, and the outcome is compared with colours looked up by key in
 * the same palette. No QML item is created, so a failure here points to the sheet, the matching or
 * the palettes rather than to the drawing.
 */
#include "themes/StyleSheet.h"
#include "themes/AppThemes.h"
#include "themes/ThemePalettes.h"

#include <QSet>
#include <gtest/gtest.h>

namespace Tarnivex::Themes {
namespace {

StyleElement E(const char* kind, const char* classes = "", bool over = false, bool pressed = false,
               bool checked = false)
{
    // Classes are split at spaces, so "nav selected" gives two; skipping empty parts makes "" give
    // none instead of one nameless class.
    return {QString::fromLatin1(kind), QString::fromLatin1(classes).split(u' ', Qt::SkipEmptyParts), over,
            pressed, checked};
}

// Resolves the first element of `elements` with the rest as its ancestors, nearest first.
ResolvedStyle Resolve(std::initializer_list<StyleElement> elements, const char* variant = "KestovaLight")
{
    // The chain holds the addresses of these elements, so the vector is filled completely before
    // the first one is taken. Each call overwrites the elements of the call before.
    static std::vector<StyleElement> keep;
    keep.assign(elements.begin(), elements.end());
    std::vector<const StyleElement*> chain;
    for (const StyleElement& e : keep)
        chain.push_back(&e);
    // The variant must be a known key, since FromKey gives null for others.
    return StyleSheet::Resolve(chain, *ThemePalettes::For(AppThemes::FromKey(QString::fromLatin1(variant))));
}

QColor Key(const char* key, const char* variant = "KestovaLight")
{
    return ThemePalettes::For(AppThemes::FromKey(QString::fromLatin1(variant)))
        ->color(QString::fromLatin1(key));
}

// The totals pin the sheet's content: of 210 settings, 102 read a palette key, through 37
// different keys, and the other 108 hold plain values. A change to the sheet that alters a total
// has to update it here.
TEST(StyleSheet, HoldsTheStylesSettingsAndClassesItNames)
{
    const auto& sheet = StyleSheet::KestovaStyles();
    ASSERT_EQ(sheet.size(), 81u);
    int settings = 0;
    int keyed = 0;
    QSet<QString> keys;
    for (const StyleRule& style : sheet) {
        EXPECT_FALSE(style.Selectors.empty()) << style.Text.toStdString();
        settings += static_cast<int>(style.Settings.size());
        for (const StyleSetting& s : style.Settings) {
            if (s.IsKey) {
                ++keyed;
                keys.insert(s.Value);
                // Every key the sheet reads is defined in every palette.
                for (ThemeVariant* v : AppThemes::Variants())
                    EXPECT_TRUE(ThemePalettes::For(v)->Contains(s.Value)) << s.Value.toStdString();
            }
        }
    }
    EXPECT_EQ(settings, 210);
    EXPECT_EQ(keyed, 102);
    EXPECT_EQ(keys.size(), 37);
    QStringList own = StyleSheet::StyleClasses();
    // Taken out before counting, so the 37 classes do not include it.
    own.removeAll(QStringLiteral("accent"));
    EXPECT_EQ(own.size(), 37);
}

TEST(StyleSheet, SelectorsParseAndMatch)
{
    const auto tool = StyleSheet::ParseSelector(u"button.tool:not(.accent):pointerover / content part");
    ASSERT_TRUE(tool.has_value());
    EXPECT_TRUE(tool->ContentPart);
    // Both are hovered and differ only in the accent class, so the second can fail only on the
    // :not part.
    const StyleElement hovered = E("button", "tool", true), hoveredAccent = E("button", "tool accent", true);
    EXPECT_TRUE(StyleSheet::Matches(*tool, {&hovered}));
    EXPECT_FALSE(StyleSheet::Matches(*tool, {&hoveredAccent}));
    const auto child = StyleSheet::ParseSelector(u"border.tile > icon");
    ASSERT_TRUE(child.has_value());
    const StyleElement icon = E("icon"), tile = E("border", "tile"), other = E("border");
    EXPECT_TRUE(StyleSheet::Matches(*child, {&icon, &tile}));
    // The > sign asks for the direct parent. The plain border in between makes the tile a
    // grandparent, which is not enough.
    EXPECT_FALSE(StyleSheet::Matches(*child, {&icon, &other, &tile}));
    const auto any = StyleSheet::ParseSelector(u"border.statusbar any(control).status");
    const StyleElement status = E("toggle-button", "status"), bar = E("border", "statusbar");
    // A space accepts an ancestor at any distance, so the status bar is found past the other
    // border, and any(control) takes a toggle button.
    EXPECT_TRUE(StyleSheet::Matches(*any, {&status, &other, &bar}));
    // An empty class name makes the whole selector invalid; it is not read as a plain button.
    EXPECT_FALSE(StyleSheet::ParseSelector(u"button..x").has_value());
}

TEST(StyleSheet, EdgeCasesOfTheSheet)
{
    // A heading inside a section takes FontSize14 (style 16 after style 4).
    EXPECT_EQ(Resolve({E("text", "heading"), E("border", "section")}).Own.value("fontSize").toDouble(), 14);
    EXPECT_EQ(Resolve({E("text", "heading")}).Own.value("fontSize").toDouble(), 16);
    // The same element gives 16 in KestovaLight and 19.5 here, so the size has to come from the
    // palette and not from a fixed number.
    EXPECT_EQ(Resolve({E("text", "heading")}, "ContrastDark").Own.value("fontSize").toDouble(), 19.5);

    // Counters: muted, side-muted in a nav entry, side-active text in a selected one, primary in a selected
    // tab.
    const auto count = [](std::initializer_list<StyleElement> up) {
        // The counter goes first and its ancestors follow, nearest first. As in Resolve, the list
        // is complete before pointers into it are taken.
        std::vector<StyleElement> all{E("border", "count")};
        all.insert(all.end(), up.begin(), up.end());
        std::vector<const StyleElement*> chain;
        for (const auto& e : all)
            chain.push_back(&e);
        return StyleSheet::Resolve(chain, *ThemePalettes::For(AppThemes::KestovaDark()))
            .Own.value("inheritedTextColor")
            .value<QColor>();
    };
    EXPECT_EQ(count({}), Key("MutedTextBrush", "KestovaDark"));
    EXPECT_EQ(count({E("button", "nav")}), Key("SideMutedBrush", "KestovaDark"));
    // The entry is hovered as well as selected: the counter must take the active text colour, not
    // the muted one of a plain nav entry.
    EXPECT_EQ(count({E("button", "nav selected", true)}), Key("SideActiveTextBrush", "KestovaDark"));
    EXPECT_EQ(count({E("button", "tab")}), Key("MutedTextBrush", "KestovaDark"));
    EXPECT_EQ(count({E("button", "tab selected")}), Key("PrimaryBrush", "KestovaDark"));

    // Alerts: a 2-unit rule on the left only, square, transparent; warning and danger turn it red.
    const auto alert = Resolve({E("border", "alert")});
    EXPECT_EQ(alert.Own.value("borderThickness").toMap().value("left").toDouble(), 2);
    EXPECT_EQ(alert.Own.value("borderThickness").toMap().value("top").toDouble(), 0);
    EXPECT_EQ(alert.Own.value("cornerRadius").toDouble(), 0);
    EXPECT_EQ(alert.Own.value("background").value<QColor>().alpha(), 0);
    // The danger class changes the colour of the rule; the checks above cover its thickness and
    // shape.
    EXPECT_EQ(Resolve({E("border", "alert danger")}).Own.value("borderColor").value<QColor>(),
              Key("DangerBrush"));

    // Presence: online then session, a dot with both classes shows the session colour.
    EXPECT_EQ(Resolve({E("ellipse", "presence")}).Own.value("fill").value<QColor>(), Key("LineStrongBrush"));
    EXPECT_EQ(Resolve({E("ellipse", "presence online")}).Own.value("fill").value<QColor>(), Key("TextBrush"));
    EXPECT_EQ(Resolve({E("ellipse", "presence online session")}).Own.value("fill").value<QColor>(),
              Key("PrimaryBrush"));

    // Ellipses inside badges and chips are hidden.
    EXPECT_FALSE(Resolve({E("ellipse"), E("border", "badge")}).Own.value("visible").toBool());
    EXPECT_FALSE(Resolve({E("ellipse"), E("button", "chip")}).Own.value("visible").toBool());
}

TEST(StyleSheet, StatesAndVariantClassesKeepTheirPrecedence)
{
    // Selected, hovered and pressed at once: the active face must win over those of the other two
    // states. The face is read from Part, the values set on the control's content part, while Own
    // has those of the element itself.
    const auto nav = Resolve({E("button", "nav selected", true, true)}, "KestovaDark");
    EXPECT_EQ(nav.Part.value("background").value<QColor>(), Key("SideActiveBrush", "KestovaDark"));
    EXPECT_EQ(nav.Part.value("textColor").value<QColor>(), Key("SideActiveTextBrush", "KestovaDark"));
    // The icon has no state or class of its own here; its colour follows from the hovered,
    // selected button above it.
    EXPECT_EQ(
        Resolve({E("icon"), E("button", "nav selected", true)}).Own.value("strokeColor").value<QColor>(),
        Key("SideAccentBrush"));

    // A button is pressed with the pointer over it, so both flags are set and the sheet must
    // settle on one background.
    const auto ghost = Resolve({E("button", "ghost", true, true)});
    EXPECT_EQ(ghost.Part.value("background").value<QColor>(), Key("Surface3Brush"));
    EXPECT_EQ(Resolve({E("border", "row", true)}).Own.value("background").value<QColor>(),
              Key("Surface2Brush"));
    // Hovering must not take the warning colour off the text; the status button below keeps its
    // danger colour in the same way.
    EXPECT_EQ(Resolve({E("button", "chip warning", true)}).Part.value("textColor").value<QColor>(),
              Key("DangerBrush"));
    EXPECT_EQ(Resolve({E("button", "status danger", true)}).Part.value("textColor").value<QColor>(),
              Key("DangerBrush"));

    // Tool buttons: checked toggles keep the active face under the pointer; accent tools keep the theme's
    // face.
    const auto checked = Resolve({E("toggle-button", "tool", true, false, true)});
    EXPECT_EQ(checked.Part.value("background").value<QColor>(), Key("SideActiveBrush"));
    const auto unchecked = Resolve({E("toggle-button", "tool", true)});
    // Without the check mark the same hover gives the hover face, so the result above is due to
    // the checked state.
    EXPECT_EQ(unchecked.Part.value("background").value<QColor>(), Key("SideHoverBrush"));
    const auto accent = Resolve({E("button", "tool accent", true)});
    // The hover style for tools excludes accent, so nothing is set on the content part and the
    // theme's own face shows. The size settings of a tool still apply, as the next checks show.
    EXPECT_TRUE(accent.Part.isEmpty());
    EXPECT_EQ(accent.Own.value("minimumHeight").toDouble(), 32);
    EXPECT_EQ(accent.Own.value("padding").toMap().value("left").toDouble(), 10);

    // Kinds match exactly: a link button gets only its own style, "small" reaches push and toggle buttons.
    const auto link = Resolve({E("link-button", "small")});
    // Two settings in all, the weight and the minimum height: had "small" matched a link button
    // too, its padding would be here as well.
    EXPECT_EQ(link.Own.size(), 2);
    EXPECT_EQ(link.Own.value("fontWeight").toDouble(), 500);
    EXPECT_EQ(link.Own.value("minimumHeight").toDouble(), 0);
    EXPECT_EQ(Resolve({E("toggle-button", "small")}).Own.value("padding").toMap().value("top").toDouble(), 5);
    EXPECT_EQ(Resolve({E("toggle-button")}).Own.value("fontWeight").toDouble(), 500);
}

} // namespace
} // namespace Tarnivex::Themes
