// The application style sheet: 81 styles in sheet order; each style takes `count` settings from
// kStyleSettings starting at `first`. A value in backquotes names a palette key, looked up in the variant
// in force at the element; any other value is fixed.
#include "ThemeTables.h"

namespace Tarnivex::Themes::Detail {

// clang-format off
const std::array<StyleSettingRow, kStyleSettingCount> kStyleSettings = {{
    // 1 any(top-level)
    {"font family", "`UiFont`"},
    {"font size", "`FontSize13`"},
    // 2 any(text)
    {"line spacing", "`TextLineSpacing`"},
    {"clip to bounds", "`TextClipToBounds`"},
    // 3 text.title
    {"font size", "`FontSize20`"},
    {"font weight", "600"},
    // 4 text.heading
    {"font size", "`FontSize16`"},
    {"font weight", "600"},
    // 5 text.label
    {"font size", "`FontSize13`"},
    {"font weight", "500"},
    {"text colour", "`Text2Brush`"},
    // 6 text.secondary
    {"text colour", "`MutedTextBrush`"},
    // 7 text.small
    {"font size", "`FontSize12`"},
    // 8 text.error
    {"text colour", "`DangerBrush`"},
    // 9 text.mono
    {"font family", "`MonoFont`"},
    // 10 text.caps
    {"font size", "`FontSize11`"},
    {"font weight", "600"},
    {"letter spacing", "0.6"},
    {"text colour", "`MutedTextBrush`"},
    // 11 border.card
    {"background", "`SurfaceBrush`"},
    {"border colour", "`LineBrush`"},
    {"border thickness", "`ThemeBorderThickness`"},
    {"corner radius", "`OverlayCornerRadius`"},
    {"padding", "24"},
    // 12 border.card-header
    {"border colour", "`LineBrush`"},
    {"border thickness", "0,0,0,1"},
    {"padding", "22,16,22,16"},
    // 13 border.section
    {"border colour", "`LineStrongBrush`"},
    {"border thickness", "0,1,0,0"},
    {"padding", "0,10,0,4"},
    // 14 border.section border.card-header
    {"border colour", "`LineBrush`"},
    {"border thickness", "0,0,0,1"},
    {"padding", "0,0,0,10"},
    // 15 border.section border.row
    {"margin", "-8,0,-8,0"},
    {"padding", "8,10,8,10"},
    // 16 border.section text.heading
    {"font size", "`FontSize14`"},
    // 17 border.figure
    {"border colour", "`LineBrush`"},
    {"border thickness", "0,0,1,0"},
    {"padding", "0,0,18,0"},
    {"margin", "0,0,18,0"},
    // 18 border.figure text.value
    {"font size", "`MonoFontSize20`"},
    {"font weight", "600"},
    {"font family", "`MonoFont`"},
    // 19 border.figure text.label
    {"text colour", "`Text2Brush`"},
    {"font weight", "400"},
    {"vertical alignment", "bottom"},
    {"margin", "0,0,0,3"},
    // 20 border.alert
    {"background", "transparent"},
    {"border colour", "`LineStrongBrush`"},
    {"inherited text colour", "`TextBrush`"},
    {"border thickness", "2,0,0,0"},
    {"corner radius", "0"},
    {"padding", "12,4,12,4"},
    // 21 border.alert.warning, border.alert.danger
    {"border colour", "`DangerBrush`"},
    {"inherited text colour", "`DangerBrush`"},
    // 22 border.notice
    {"background", "`TextBrush`"},
    {"inherited text colour", "`PageBrush`"},
    {"padding", "24,9,24,9"},
    // 23 border.badge
    {"background", "transparent"},
    {"inherited text colour", "`Text2Brush`"},
    {"padding", "0"},
    {"horizontal alignment", "left"},
    {"vertical alignment", "centre"},
    // 24 border.badge text
    {"font size", "`FontSize12`"},
    // 25 border.badge ellipse
    {"visible", "no"},
    // 26 border.badge.success
    {"inherited text colour", "`TextBrush`"},
    // 27 border.badge.info
    {"inherited text colour", "`TextBrush`"},
    // 28 border.badge.warning
    {"inherited text colour", "`DangerBrush`"},
    // 29 border.count
    {"background", "transparent"},
    {"inherited text colour", "`MutedTextBrush`"},
    {"minimum width", "16"},
    {"padding", "0"},
    {"vertical alignment", "centre"},
    // 30 border.count text
    {"font size", "`MonoFontSize12`"},
    {"font family", "`MonoFont`"},
    {"horizontal alignment", "right"},
    // 31 button.nav border.count
    {"inherited text colour", "`SideMutedBrush`"},
    // 32 button.nav.selected border.count
    {"inherited text colour", "`SideActiveTextBrush`"},
    // 33 border.tile
    {"width", "42"},
    {"height", "42"},
    {"corner radius", "`ControlCornerRadius`"},
    {"background", "`Surface2Brush`"},
    {"border colour", "`LineBrush`"},
    {"border thickness", "1"},
    {"vertical alignment", "centre"},
    // 34 border.tile > icon
    {"stroke colour", "`PrimaryBrush`"},
    {"horizontal alignment", "centre"},
    {"vertical alignment", "centre"},
    // 35 border.avatar
    {"width", "30"},
    {"height", "30"},
    {"corner radius", "999"},
    {"background", "transparent"},
    {"border colour", "`LineStrongBrush`"},
    {"border thickness", "1"},
    // 36 border.avatar > text
    {"font weight", "600"},
    {"font size", "`FontSize11`"},
    {"horizontal alignment", "centre"},
    {"vertical alignment", "centre"},
    // 37 button.nav border.avatar
    {"border colour", "`SideMutedBrush`"},
    // 38 ellipse.presence
    {"width", "11"},
    {"height", "11"},
    {"stroke thickness", "2"},
    {"stroke", "`SurfaceBrush`"},
    {"fill", "`LineStrongBrush`"},
    {"horizontal alignment", "right"},
    {"vertical alignment", "bottom"},
    {"margin", "0,0,-3,-3"},
    // 39 ellipse.presence.online
    {"fill", "`TextBrush`"},
    // 40 ellipse.presence.session
    {"fill", "`PrimaryBrush`"},
    // 41 border.row
    {"border colour", "`LineBrush`"},
    {"border thickness", "0,1,0,0"},
    {"background", "transparent"},
    // 42 border.row:pointerover
    {"background", "`Surface2Brush`"},
    // 43 button, toggle-button
    {"font weight", "500"},
    // 44 button.small, toggle-button.small
    {"padding", "10,5,10,5"},
    {"font size", "`FontSize13`"},
    // 45 link-button
    {"font weight", "500"},
    {"minimum height", "0"},
    // 46 button.ghost / content part
    {"background", "transparent"},
    {"border colour", "transparent"},
    // 47 button.ghost:pointerover / content part
    {"background", "`Surface2Brush`"},
    {"border colour", "transparent"},
    // 48 button.ghost:pressed / content part
    {"background", "`Surface3Brush`"},
    {"border colour", "transparent"},
    // 49 button.chip
    {"padding", "0,2,0,2"},
    {"minimum height", "0"},
    {"border thickness", "0"},
    {"font size", "`FontSize12`"},
    {"font weight", "400"},
    {"vertical alignment", "centre"},
    {"cursor", "hand"},
    // 50 button.chip / content part
    {"background", "transparent"},
    {"border colour", "transparent"},
    {"text colour", "`Text2Brush`"},
    // 51 button.chip ellipse
    {"visible", "no"},
    // 52 button.chip:pointerover / content part
    {"background", "transparent"},
    {"text colour", "`TextBrush`"},
    // 53 button.chip.info / content part
    {"text colour", "`PrimaryBrush`"},
    // 54 button.chip.warning / content part
    {"text colour", "`DangerBrush`"},
    // 55 border.statusbar
    {"background", "`StatusBarBrush`"},
    {"border colour", "`LineBrush`"},
    {"border thickness", "0,1,0,0"},
    // 56 border.statusbar any(control).status
    {"inherited font size", "`FontSize12`"},
    // 57 button.status
    {"padding", "12,0,12,0"},
    {"minimum height", "26"},
    {"corner radius", "0"},
    {"border thickness", "0,0,1,0"},
    {"font weight", "400"},
    {"vertical content alignment", "centre"},
    // 58 button.status / content part
    {"background", "transparent"},
    {"border colour", "`LineBrush`"},
    {"text colour", "`StatusBarTextBrush`"},
    // 59 button.status:pointerover / content part
    {"background", "`ButtonHoverBrush`"},
    {"border colour", "`LineBrush`"},
    {"text colour", "`StatusBarTextBrush`"},
    // 60 button.status.danger / content part
    {"text colour", "`DangerBrush`"},
    // 61 button.icon
    {"padding", "7"},
    {"minimum width", "0"},
    // 62 button.nav
    {"horizontal alignment", "stretch"},
    {"horizontal content alignment", "stretch"},
    {"padding", "10,7,10,7"},
    {"corner radius", "`ControlCornerRadius`"},
    {"border thickness", "1"},
    {"font weight", "400"},
    // 63 button.nav / content part
    {"background", "transparent"},
    {"border colour", "transparent"},
    {"text colour", "`SideTextBrush`"},
    // 64 button.nav:pointerover / content part
    {"background", "`SideHoverBrush`"},
    {"border colour", "transparent"},
    {"text colour", "`SideTextBrush`"},
    // 65 button.nav:pressed / content part
    {"background", "`SideHoverBrush`"},
    {"text colour", "`SideTextBrush`"},
    // 66 button.nav.selected / content part
    {"background", "`SideActiveBrush`"},
    {"border colour", "`SideActiveRingBrush`"},
    {"text colour", "`SideActiveTextBrush`"},
    // 67 button.nav.selected icon
    {"stroke colour", "`SideAccentBrush`"},
    // 68 button.tab
    {"padding", "12,6,12,6"},
    {"minimum height", "0"},
    {"corner radius", "8"},
    {"border thickness", "1"},
    {"font weight", "500"},
    // 69 button.tab / content part
    {"background", "transparent"},
    {"border colour", "`LineBrush`"},
    {"text colour", "`Text2Brush`"},
    // 70 button.tab:pointerover / content part
    {"background", "`Surface2Brush`"},
    {"border colour", "`LineStrongBrush`"},
    {"text colour", "`TextBrush`"},
    // 71 button.tab.selected / content part
    {"background", "`PrimarySoftBrush`"},
    {"border colour", "`PrimaryBrush`"},
    {"text colour", "`PrimaryBrush`"},
    // 72 button.tab border.count
    {"inherited text colour", "`MutedTextBrush`"},
    // 73 button.tab.selected border.count
    {"inherited text colour", "`PrimaryBrush`"},
    // 74 button.side
    {"border thickness", "0"},
    // 75 button.side / content part
    {"background", "transparent"},
    {"text colour", "`SideTextBrush`"},
    // 76 button.side:pointerover / content part
    {"background", "`SideHoverBrush`"},
    {"text colour", "`SideTextBrush`"},
    // 77 button.tool, toggle-button.tool
    {"padding", "10,6,10,6"},
    {"minimum height", "32"},
    {"border thickness", "1"},
    {"vertical alignment", "centre"},
    // 78 button.tool:not(.accent) / content part, toggle-button.tool:unchecked / content part
    {"background", "transparent"},
    {"border colour", "transparent"},
    {"text colour", "`SideTextBrush`"},
    // 79 button.tool:not(.accent):pointerover / content part, toggle-button.tool:unchecked:pointerover / content part
    {"background", "`SideHoverBrush`"},
    {"text colour", "`SideTextBrush`"},
    // 80 toggle-button.tool:checked / content part
    {"background", "`SideActiveBrush`"},
    {"border colour", "`SideActiveRingBrush`"},
    {"text colour", "`SideActiveTextBrush`"},
    // 81 toggle-button.tool:checked icon
    {"stroke colour", "`SideAccentBrush`"},
}};

// Each row gives a selector, the index of its first setting and how many settings it takes. The
// rows run without gaps: text.label starts at 8 and takes 3, so text.secondary starts at 11, and
// the last row ends at 210. A setting added to one style therefore raises that row's count and the
// start of each row after it. Order counts as much as the numbers: button.tab.selected stands
// after button.tab:pointerover and sets the same three properties, so a selected tab keeps its own
// colours under the pointer. Too many rows for kStyleCount fail to compile, while too few leave
// value-initialised rows at the end.
const std::array<StyleRow, kStyleCount> kStyleRows = {{
    {"any(top-level)", 0, 2},
    {"any(text)", 2, 2},
    {"text.title", 4, 2},
    {"text.heading", 6, 2},
    {"text.label", 8, 3},
    {"text.secondary", 11, 1},
    {"text.small", 12, 1},
    {"text.error", 13, 1},
    {"text.mono", 14, 1},
    {"text.caps", 15, 4},
    {"border.card", 19, 5},
    {"border.card-header", 24, 3},
    {"border.section", 27, 3},
    {"border.section border.card-header", 30, 3},
    {"border.section border.row", 33, 2},
    {"border.section text.heading", 35, 1},
    {"border.figure", 36, 4},
    {"border.figure text.value", 40, 3},
    {"border.figure text.label", 43, 4},
    {"border.alert", 47, 6},
    {"border.alert.warning, border.alert.danger", 53, 2},
    {"border.notice", 55, 3},
    {"border.badge", 58, 5},
    {"border.badge text", 63, 1},
    {"border.badge ellipse", 64, 1},
    {"border.badge.success", 65, 1},
    {"border.badge.info", 66, 1},
    {"border.badge.warning", 67, 1},
    {"border.count", 68, 5},
    {"border.count text", 73, 3},
    {"button.nav border.count", 76, 1},
    {"button.nav.selected border.count", 77, 1},
    {"border.tile", 78, 7},
    {"border.tile > icon", 85, 3},
    {"border.avatar", 88, 6},
    {"border.avatar > text", 94, 4},
    {"button.nav border.avatar", 98, 1},
    {"ellipse.presence", 99, 8},
    {"ellipse.presence.online", 107, 1},
    {"ellipse.presence.session", 108, 1},
    {"border.row", 109, 3},
    {"border.row:pointerover", 112, 1},
    {"button, toggle-button", 113, 1},
    {"button.small, toggle-button.small", 114, 2},
    {"link-button", 116, 2},
    {"button.ghost / content part", 118, 2},
    {"button.ghost:pointerover / content part", 120, 2},
    {"button.ghost:pressed / content part", 122, 2},
    {"button.chip", 124, 7},
    {"button.chip / content part", 131, 3},
    {"button.chip ellipse", 134, 1},
    {"button.chip:pointerover / content part", 135, 2},
    {"button.chip.info / content part", 137, 1},
    {"button.chip.warning / content part", 138, 1},
    {"border.statusbar", 139, 3},
    {"border.statusbar any(control).status", 142, 1},
    {"button.status", 143, 6},
    {"button.status / content part", 149, 3},
    {"button.status:pointerover / content part", 152, 3},
    {"button.status.danger / content part", 155, 1},
    {"button.icon", 156, 2},
    {"button.nav", 158, 6},
    {"button.nav / content part", 164, 3},
    {"button.nav:pointerover / content part", 167, 3},
    {"button.nav:pressed / content part", 170, 2},
    {"button.nav.selected / content part", 172, 3},
    {"button.nav.selected icon", 175, 1},
    {"button.tab", 176, 5},
    {"button.tab / content part", 181, 3},
    {"button.tab:pointerover / content part", 184, 3},
    {"button.tab.selected / content part", 187, 3},
    {"button.tab border.count", 190, 1},
    {"button.tab.selected border.count", 191, 1},
    {"button.side", 192, 1},
    {"button.side / content part", 193, 2},
    {"button.side:pointerover / content part", 195, 2},
    {"button.tool, toggle-button.tool", 197, 4},
    {"button.tool:not(.accent) / content part, toggle-button.tool:unchecked / content part", 201, 3},
    {"button.tool:not(.accent):pointerover / content part, toggle-button.tool:unchecked:pointerover / content part", 204, 2},
    {"toggle-button.tool:checked / content part", 206, 3},
    {"toggle-button.tool:checked icon", 209, 1},
}};
// clang-format on

} // namespace Tarnivex::Themes::Detail
