/*
 * Turns the table of style rows into parsed rules once, then answers which settings apply to an
 * element. Parsing splits each selector into simple parts and combinators; matching works from the
 * last part back to the first along a chain whose entry 0 is the element and whose later entries
 * are its styled ancestors. Resolve goes through the rules in sheet order and converts each
 * matching setting with the palette at that moment, so rules can be shared between variants while
 * results cannot.
 */
#include "StyleSheet.h"

#include "ThemeTables.h"

#include <QRegularExpression>

namespace Tarnivex::Themes {

namespace {

QString PropertyName(QStringView words)
{
    // "minimum height" -> minimumHeight, "text colour" -> textColor.
    QString name;
    bool upper = false;
    for (QChar c : words) {
        if (c == u' ') {
            upper = true;
            continue;
        }
        name += upper ? c.toUpper() : c;
        upper = false;
    }
    // The replacement is case-sensitive and so touches "Colour" only after the first word:
    // "inherited text colour" becomes inheritedTextColor, the spelling that IsColor and
    // StyleAttached look for.
    return name.replace(QLatin1String("Colour"), QLatin1String("Color"));
}

std::optional<SimpleSelector> ParseSimple(QString text)
{
    // The any(...) form has to be tried first; the bare form would take just "any" and leave
    // "(control)", which the tail pattern rejects.
    static const QRegularExpression head(QStringLiteral("^(?:any\\(([a-z-]+)\\)|([a-z-]+))"));
    static const QRegularExpression tail(
        QStringLiteral("^(?:\\.([a-z-]+)|:not\\(\\.([a-z-]+)\\)|:([a-z]+))"));
    SimpleSelector simple;
    auto match = head.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    simple.AnyDerived = match.hasCaptured(1);
    simple.Kind = simple.AnyDerived ? match.captured(1) : match.captured(2);
    text = text.mid(match.capturedLength());
    // Each round strips one suffix, and a rest that fits no form rejects the whole selector.
    // "button.accent:not(.big):pressed" gives kind button, class accent, excluded class big and
    // state pressed.
    while (!text.isEmpty()) {
        match = tail.match(text);
        if (!match.hasMatch())
            return std::nullopt;
        if (match.hasCaptured(1))
            simple.Classes.append(match.captured(1));
        else if (match.hasCaptured(2))
            simple.NotClasses.append(match.captured(2));
        else
            simple.States.append(match.captured(3));
        text = text.mid(match.capturedLength());
    }
    return simple;
}

bool MatchFrom(const ComplexSelector& selector, int part, const std::vector<const StyleElement*>& chain,
               std::size_t at)
{
    if (at >= chain.size() || !StyleSheet::Matches(selector.Parts[part], *chain[at]))
        return false;
    if (part == 0)
        return true;
    // Combinators[part - 1] stands between this part and the one to its left. After '>' only the
    // very next styled ancestor will do.
    if (selector.Combinators[part - 1] == '>')
        return MatchFrom(selector, part - 1, chain, at + 1);
    // Each ancestor has to be tried, as the nearest match may fail further left. For "a > b c" on
    // the chain c, b, x, b, a the first b fails because x is above it; the second b has a above it
    // and matches.
    for (std::size_t up = at + 1; up < chain.size(); ++up) {
        if (MatchFrom(selector, part - 1, chain, up))
            return true;
    }
    return false;
}

QVariantMap Sides(const QString& value)
{
    const QStringList parts = value.split(QLatin1Char(','));
    const double first = parts.value(0).toDouble();
    // With any count but four, the first number serves for all sides: "1" gives 1 on each, while
    // "10,5,6,6" sets left, top, right and bottom in turn. Text that is not a number counts as 0.
    const bool four = parts.size() == 4;
    return {{QStringLiteral("left"), first},
            {QStringLiteral("top"), four ? parts[1].toDouble() : first},
            {QStringLiteral("right"), four ? parts[2].toDouble() : first},
            {QStringLiteral("bottom"), four ? parts[3].toDouble() : first}};
}

bool IsSides(const QString& property)
{
    return property == QLatin1String("borderThickness") || property == QLatin1String("padding") ||
           property == QLatin1String("margin");
}

bool IsColor(const QString& property)
{
    return property.endsWith(QLatin1String("Color")) || property == QLatin1String("background") ||
           property == QLatin1String("fill") || property == QLatin1String("stroke");
}

} // namespace

std::optional<ComplexSelector> StyleSheet::ParseSelector(QStringView text)
{
    ComplexSelector selector;
    QString body = text.trimmed().toString();
    if (body.endsWith(QLatin1String(" / content part"))) {
        selector.ContentPart = true;
        // 15 is the length of " / content part" including its leading space; the two must change
        // together.
        body.chop(15);
    }
    char pending = ' ';
    bool first = true;
    for (const QString& token : body.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (token == QLatin1String(">")) {
            pending = '>';
            continue;
        }
        auto simple = ParseSimple(token);
        if (!simple)
            return std::nullopt;
        // A combinator is stored only between two parts, which keeps Combinators one shorter than
        // Parts, as MatchFrom's indexing needs. Without a '>' token the blank means any depth.
        if (!first)
            selector.Combinators.push_back(pending);
        selector.Parts.push_back(*simple);
        pending = ' ';
        first = false;
    }
    // Matching starts at the last part, so a selector without parts must not get through.
    if (selector.Parts.empty())
        return std::nullopt;
    return selector;
}

bool StyleSheet::IsKindOf(QStringView kind, QStringView base)
{
    if (kind == base)
        return true;
    // Every control kind derives from "control"; the sheet names no other base kind.
    static const QStringList controls = {QStringLiteral("button"),      QStringLiteral("toggle-button"),
                                         QStringLiteral("link-button"), QStringLiteral("text-box"),
                                         QStringLiteral("combo-box"),   QStringLiteral("top-level")};
    return base == QLatin1String("control") && controls.contains(kind.toString());
}

bool StyleSheet::Matches(const SimpleSelector& selector, const StyleElement& element)
{
    // Without any(), kinds are compared exactly: "control" alone does not match a button,
    // "any(control)" does.
    if (selector.AnyDerived ? !IsKindOf(element.Kind, selector.Kind) : element.Kind != selector.Kind)
        return false;
    for (const QString& c : selector.Classes) {
        if (!element.Classes.contains(c))
            return false;
    }
    for (const QString& c : selector.NotClasses) {
        if (element.Classes.contains(c))
            return false;
    }
    for (const QString& state : selector.States) {
        // An unknown state name counts as not holding, so a selector that uses one matches
        // nothing.
        const bool holds = state == QLatin1String("pointerover") ? element.PointerOver
                           : state == QLatin1String("pressed")   ? element.Pressed
                           : state == QLatin1String("checked")   ? element.Checked
                           : state == QLatin1String("unchecked") ? !element.Checked
                                                                 : false;
        if (!holds)
            return false;
    }
    return true;
}

bool StyleSheet::Matches(const ComplexSelector& selector, const std::vector<const StyleElement*>& chain)
{
    return MatchFrom(selector, static_cast<int>(selector.Parts.size()) - 1, chain, 0);
}

const std::vector<StyleRule>& StyleSheet::KestovaStyles()
{
    // Built on the first call and shared afterwards; palette keys stay as names here and are
    // looked up in Value.
    static const std::vector<StyleRule> styles = [] {
        std::vector<StyleRule> sheet;
        sheet.reserve(Detail::kStyleRows.size());
        int number = 0;
        for (const auto& row : Detail::kStyleRows) {
            StyleRule style;
            style.Number = ++number;
            style.Text = QString::fromLatin1(row.Selector);
            for (const QString& alternative : style.Text.split(QStringLiteral(", "))) {
                auto selector = ParseSelector(alternative);
                Q_ASSERT(selector.has_value());
                if (selector)
                    style.Selectors.push_back(*selector);
            }
            // Each row owns a slice of one flat settings table: First 4 and Count 3 take entries
            // 4, 5 and 6.
            for (std::size_t i = row.First; i < row.First + row.Count; ++i) {
                const auto& setting = Detail::kStyleSettings[i];
                QString value = QString::fromLatin1(setting.Value);
                const bool key = value.startsWith(QLatin1Char('`'));
                if (key)
                    value = value.mid(1, value.size() - 2);
                // Backquotes mark a palette key and are cut off above: "`TextBrush`" is stored as
                // TextBrush with the key flag set.
                style.Settings.push_back({PropertyName(QString::fromLatin1(setting.Property)), value, key});
            }
            sheet.push_back(std::move(style));
        }
        return sheet;
    }();
    return styles;
}

const QStringList& StyleSheet::StyleClasses()
{
    static const QStringList classes = [] {
        QStringList all;
        // Searches the raw selector text, so classes named inside :not() are listed as well, in
        // order of first appearance.
        static const QRegularExpression cls(QStringLiteral("\\.([a-z-]+)"));
        for (const StyleRule& style : KestovaStyles()) {
            for (const auto& m : cls.globalMatch(style.Text)) {
                if (!all.contains(m.captured(1)))
                    all.append(m.captured(1));
            }
        }
        return all;
    }();
    return classes;
}

QVariant StyleSheet::Value(const StyleSetting& setting, ThemePalette& palette)
{
    const QString& p = setting.Property;
    // A key does not say what type it names, so the property decides which palette getter is
    // asked; what fits no special case is read as a number.
    if (setting.IsKey) {
        if (IsColor(p))
            return palette.color(setting.Value);
        if (p == QLatin1String("fontFamily"))
            return palette.fontFamily(setting.Value);
        if (p == QLatin1String("clipToBounds"))
            return palette.flag(setting.Value);
        // One palette number serves for all four sides; its text form holds no comma, so Sides
        // sees a single part.
        if (IsSides(p))
            return Sides(QString::number(palette.number(setting.Value)));
        return palette.number(setting.Value);
    }
    if (setting.Value == QLatin1String("transparent"))
        return QColor::fromRgba(0x00FFFFFF);
    if (IsSides(p))
        return Sides(setting.Value);
    if (p == QLatin1String("visible"))
        return setting.Value != QLatin1String("no");
    // Numbers become doubles, and other words, such as the alignment "centre", stay strings.
    bool number = false;
    const double n = setting.Value.toDouble(&number);
    if (number)
        return n;
    return setting.Value;
}

ResolvedStyle StyleSheet::Resolve(const std::vector<const StyleElement*>& chain, ThemePalette& palette)
{
    ResolvedStyle resolved;
    for (const StyleRule& style : KestovaStyles()) {
        bool own = false;
        bool part = false;
        // No early exit, because one rule can list alternatives for both the element and its
        // content part and then fills both maps.
        for (const ComplexSelector& selector : style.Selectors) {
            if (!Matches(selector, chain))
                continue;
            (selector.ContentPart ? part : own) = true;
        }
        for (const StyleSetting& setting : style.Settings) {
            // insert replaces an earlier value, so the later rule wins however specific its
            // selector is: if rules 3 and 9 both match and set padding, that of rule 9 stays.
            if (own)
                resolved.Own.insert(setting.Property, Value(setting, palette));
            if (part)
                resolved.Part.insert(setting.Property, Value(setting, palette));
        }
    }
    return resolved;
}

} // namespace Tarnivex::Themes
