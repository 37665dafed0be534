/*
 * Turns one column of the text table into typed values and hands them out by key. The constructor
 * converts the cheap kinds at once; Lookup passes the rest to Build, which creates the value on
 * first request and stores it in entries_. Table rows, the key index and entries_ share the same
 * numbering, so one index found from a key serves all three. The typed readers such as color and
 * brush go through Lookup and unpack its QVariant.
 */
#include "ThemePalette.h"

#include <QHash>
#include <QQmlEngine>
#include <QVariantMap>

namespace Tarnivex::Themes {

namespace {

using Detail::kPaletteRows;
using Detail::PaletteEntryKind;

// Built once and shared by all palettes, since the keys are the same in each column. Were a key to
// appear twice in the table, the later row would win.
const QHash<QString, int>& KeyIndex()
{
    static const QHash<QString, int> index = [] {
        QHash<QString, int> map;
        map.reserve(static_cast<qsizetype>(kPaletteRows.size()));
        for (int i = 0; i < static_cast<int>(kPaletteRows.size()); ++i)
            map.insert(QString::fromLatin1(kPaletteRows[i].Key), i);
        return map;
    }();
    return index;
}

// "offset-x offset-y blur spread #AARRGGBB", several separated by commas.
QVariantList ParseShadows(const QString& text)
{
    QVariantList shadows;
    for (const QString& one : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Simplifying first removes the blank after a comma and folds repeated blanks, so "0 1 2 0
        // #33000000, 0 4 8 0 #22000000" gives two shadows, the second with offsetY 4 and blur 8.
        // An item without exactly five parts is left out.
        const QStringList parts = one.simplified().split(QLatin1Char(' '));
        if (parts.size() != 5)
            continue;
        shadows.append(QVariantMap{{QStringLiteral("offsetX"), parts[0].toDouble()},
                                   {QStringLiteral("offsetY"), parts[1].toDouble()},
                                   {QStringLiteral("blur"), parts[2].toDouble()},
                                   {QStringLiteral("spread"), parts[3].toDouble()},
                                   {QStringLiteral("color"), ParseArgb(parts[4])}});
    }
    return shadows;
}

} // namespace

ThemePalette::ThemePalette(ThemeVariant* variant, int column, QObject* parent)
    : QObject(parent), variant_(variant), column_(column)
{
    // ThemePalettes creates palettes without a parent, and QML may claim and delete a parentless
    // object that a method returns to it.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    entries_.resize(kPaletteRows.size());
    // Immediate entries are made now; brushes, font families and aliases wait for their first lookup.
    for (int i = 0; i < static_cast<int>(kPaletteRows.size()); ++i) {
        // The column selects the variant's cell in each row, so it must lie between 0 and
        // kVariantCount - 1; it is not checked here.
        const QString cell = QString::fromUtf8(kPaletteRows[i].Values[column_]);
        Entry& entry = entries_[i];
        switch (kPaletteRows[i].Kind) {
        case PaletteEntryKind::Color:
            entry = {ParseArgb(cell), true};
            break;
        case PaletteEntryKind::CornerRadius:
        case PaletteEntryKind::Thickness:
        case PaletteEntryKind::Number:
            entry = {cell.toDouble(), true};
            break;
        case PaletteEntryKind::Boolean:
            entry = {cell == QLatin1String("true"), true};
            break;
        case PaletteEntryKind::Shadow:
            entry = {ParseShadows(cell), true};
            break;
        case PaletteEntryKind::Brush:
        case PaletteEntryKind::FontFamily:
        case PaletteEntryKind::Alias:
            break;
        }
    }
}

const QStringList& ThemePalette::Keys()
{
    static const QStringList keys = [] {
        QStringList list;
        for (const auto& row : kPaletteRows)
            list.append(QString::fromLatin1(row.Key));
        return list;
    }();
    return keys;
}

int ThemePalette::IndexOf(QStringView key) const
{
    // The -1 stands for an unknown key; callers test for it before they index the rows or
    // entries_.
    return KeyIndex().value(key.toString(), -1);
}

bool ThemePalette::Contains(QStringView key) const
{
    return IndexOf(key) >= 0;
}

bool ThemePalette::IsBuilt(QStringView key) const
{
    const int index = IndexOf(key);
    return index >= 0 && entries_[index].Built;
}

Detail::PaletteEntryKind ThemePalette::Kind(QStringView key) const
{
    const int index = IndexOf(key);
    // An unknown key also reports Alias, so use Contains to tell the two apart.
    return index >= 0 ? kPaletteRows[index].Kind : PaletteEntryKind::Alias;
}

QVariant ThemePalette::Lookup(QStringView key)
{
    const int index = IndexOf(key);
    if (index < 0)
        return {};
    return Build(index);
}

// The index must be valid. Immediate entries return at the first test, so the switch only has to
// handle the three deferred kinds.
QVariant ThemePalette::Build(int index)
{
    Entry& entry = entries_[index];
    if (entry.Built)
        return entry.Value;
    const QString cell = QString::fromUtf8(kPaletteRows[index].Values[column_]);
    QVariant value;
    switch (kPaletteRows[index].Kind) {
    case PaletteEntryKind::Brush:
        // Text that does not parse yields a null brush, which is stored as built like any other
        // value and not parsed again.
        value = QVariant::fromValue(ThemeBrush::Parse(cell, this));
        break;
    case PaletteEntryKind::FontFamily: {
        QStringList names;
        // The order of the names is kept because it is the order of preference; trimming lets a
        // cell have blanks after its commas.
        for (const QString& name : cell.split(QLatin1Char(',')))
            names.append(name.trimmed());
        value = QVariant::fromValue(new ThemeFontFamily(names, this));
        break;
    }
    case PaletteEntryKind::Alias: {
        // Every target lies in this same dictionary, so the alias shares the target's object.
        const int target = IndexOf(QStringView(cell).mid(6));
        // The first six characters of the cell are skipped and the rest is the target's key. The
        // recursion builds and stores the target first, so both entries hold the same pointer. A
        // chain of aliases must end at another kind of entry, as nothing else stops the recursion.
        // An unknown target gives an invalid value.
        value = target >= 0 ? Build(target) : QVariant();
        break;
    }
    default:
        break;
    }
    // Stored only once built, so entries_ is not touched between the alias's lookup and this write.
    entries_[index] = {value, true};
    return value;
}

QColor ThemePalette::color(const QString& key)
{
    const QVariant value = Lookup(key);
    // A QColor value converts to a null brush pointer and falls through to the plain colour below;
    // a null brush ends there too and gives an invalid colour.
    if (auto* brush = value.value<ThemeBrush*>())
        return brush->Color();
    return value.value<QColor>();
}

ThemeBrush* ThemePalette::brush(const QString& key)
{
    return Lookup(key).value<ThemeBrush*>();
}

double ThemePalette::number(const QString& key)
{
    return Lookup(key).toDouble();
}

bool ThemePalette::flag(const QString& key)
{
    return Lookup(key).toBool();
}

QString ThemePalette::fontFamily(const QString& key)
{
    auto* family = Lookup(key).value<ThemeFontFamily*>();
    return family != nullptr ? family->Family() : QString();
}

} // namespace Tarnivex::Themes
