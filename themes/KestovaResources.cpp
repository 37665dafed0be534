/*
 * Turns a fixed table of keyed texts into colours, brushes, paddings and numbers. Lookup does the
 * work: it tries the values already built, then finds the table entry, parses its text and keeps
 * the result. The color and brush functions narrow that result to one type. One shared object
 * serves all callers of Shared, and the image addresses need no table.
 */
#include "KestovaResources.h"

#include <QQmlEngine>
#include <QVariantMap>

namespace Tarnivex::Themes {

namespace {

struct Entry {
    const char* Key;
    const char* Value; // a colour, a brush in the palette's brush text, or a number
    // True sends the text to the brush parser; false lets the shape of the text decide its type.
    bool Deferred;
};

// clang-format off
const Entry kEntries[] = {
    {"KvBlueColor", "#FF0066FF", false},
    {"KvCyanColor", "#FF00D6F2", false},
    {"KvVioletColor", "#FF7C3AED", false},
    {"KvNavyColor", "#FF0B1220", false},
    {"KvBlueBrush", "#FF0066FF", true},
    {"KvBrandGradient", "gradient:0,0;1,1;0=#FF00D6F2;0.55=#FF0066FF;1=#FF7C3AED", true},
    {"KvHeroGradient", "gradient:0,0;0,1;0=#FF000717;1=#FF0B1220", true},
    {"KvTileBrush", "gradient:0,0;0,1;0=#FF0E1D33;1=#FF08121F", true},
    {"KvTileBorderBrush", "#FF1D3A63", true},
    {"KvTileStrokeBrush", "gradient:0,0;1,1;0=#FF2BC8FF;1=#FF1F6BFF", true},
    {"StopBrush", "#FFC42B1C", true},
    {"StopHoverBrush", "#FFA52316", true},
    {"StopPressedBrush", "#FF8E1D12", true},
    {"OnStopBrush", "#FFFFFFFF", true},
    {"ButtonPadding", "12,5,12,5", false},
    {"TextControlThemeMinHeight", "32", false},
};
// clang-format on

const Entry* FindEntry(const QString& key)
{
    for (const Entry& entry : kEntries) {
        if (key == QLatin1String(entry.Key))
            return &entry;
    }
    return nullptr;
}

} // namespace

KestovaResources& KestovaResources::Shared()
{
    // The object is never deleted, and C++ ownership keeps the QML engine from collecting it.
    static KestovaResources* const shared = [] {
        auto* resources = new KestovaResources();
        QQmlEngine::setObjectOwnership(resources, QQmlEngine::CppOwnership);
        return resources;
    }();
    return *shared;
}

KestovaResources::KestovaResources() = default;

const QStringList& KestovaResources::Keys()
{
    static const QStringList keys = [] {
        QStringList list;
        for (const Entry& entry : kEntries)
            list.append(QString::fromLatin1(entry.Key));
        return list;
    }();
    return keys;
}

// Each value is parsed on first request and then reused, so repeated requests for a brush key
// return the same brush pointer.
QVariant KestovaResources::Lookup(const QString& key)
{
    if (const auto it = built_.constFind(key); it != built_.constEnd())
        return *it;
    const Entry* entry = FindEntry(key);
    // An unknown key gives an invalid QVariant and is not stored.
    if (entry == nullptr)
        return {};
    const QString text = QString::fromLatin1(entry->Value);
    QVariant value;
    // This test must come first: a plain brush text also starts with '#', and a gradient text
    // contains commas, so either would be taken for another type below.
    if (entry->Deferred) {
        value = QVariant::fromValue(ThemeBrush::Parse(text, this));
    } else if (text.startsWith(QLatin1Char('#'))) {
        value = ParseArgb(text);
    } else if (text.contains(QLatin1Char(','))) {
        // A text with a comma must have four parts, as each is indexed: "12,5,12,5" gives left 12,
        // top 5, right 12, bottom 5.
        const QStringList s = text.split(QLatin1Char(','));
        value = QVariantMap{{QStringLiteral("left"), s[0].toDouble()},
                            {QStringLiteral("top"), s[1].toDouble()},
                            {QStringLiteral("right"), s[2].toDouble()},
                            {QStringLiteral("bottom"), s[3].toDouble()}};
    } else {
        // What remains is read as a number, so "32" becomes 32.0.
        value = text.toDouble();
    }
    built_.insert(key, value);
    return value;
}

QColor KestovaResources::color(const QString& key)
{
    const QVariant value = Lookup(key);
    // A brush key answers with its brush's Color. A key that is unknown, or holds a number or
    // padding, ends in an invalid QColor.
    if (auto* b = value.value<ThemeBrush*>())
        return b->Color();
    return value.value<QColor>();
}

ThemeBrush* KestovaResources::brush(const QString& key)
{
    // Null unless the key holds a brush: KvBlueBrush gives one, KvBlueColor does not.
    return Lookup(key).value<ThemeBrush*>();
}

QUrl KestovaResources::MarkImage()
{
    return QUrl(QStringLiteral("qrc:/Tarnivex/Themes/art/mark.svg"));
}

QUrl KestovaResources::LogoOnLightImage()
{
    return QUrl(QStringLiteral("qrc:/Tarnivex/Themes/art/logo-on-light.svg"));
}

QUrl KestovaResources::LogoOnDarkImage()
{
    return QUrl(QStringLiteral("qrc:/Tarnivex/Themes/art/logo-on-dark.svg"));
}

QUrl KestovaResources::WavesImage()
{
    // Unlike the resource files above, this address resolves only in an engine where
    // ArtImageProvider::Install has run.
    return QUrl(QStringLiteral("image://kestova-art/waves"));
}

} // namespace Tarnivex::Themes
