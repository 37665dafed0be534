#pragma once

#include "ThemeBrush.h"
#include "ThemeFontFamily.h"
#include "ThemeTables.h"
#include "ThemeVariant.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqml.h>
#include <vector>

namespace Tarnivex::Themes {

// One theme dictionary: the 163 palette keys of one variant. Brushes, font families and aliases are
// deferred: built on their first lookup and shared from then on, so an alias yields the very object of
// its target. UI thread only.
class ThemePalette : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("palettes come from ThemePalettes")
    Q_PROPERTY(Tarnivex::Themes::ThemeVariant* variant READ Variant CONSTANT FINAL)

public:
    ThemePalette(ThemeVariant* variant, int column, QObject* parent = nullptr);

    ThemeVariant* Variant() const { return variant_; }

    // The value of a key: ThemeBrush* for brushes, QColor, ThemeFontFamily*, double for numbers, radii
    // and thicknesses, bool, a list of shadow maps; invalid for a key the palette does not define.
    QVariant Lookup(QStringView key);
    bool Contains(QStringView key) const;
    bool IsBuilt(QStringView key) const;
    Detail::PaletteEntryKind Kind(QStringView key) const;
    // The keys in dictionary order.
    static const QStringList& Keys();

    // QML reads: `Theme.palette.color("PageBrush")`. Unknown keys give an invalid colour, 0, "" or null.
    Q_INVOKABLE QVariant value(const QString& key) { return Lookup(key); }
    // A brush's colour (a gradient's first stop) or a colour.
    Q_INVOKABLE QColor color(const QString& key);
    Q_INVOKABLE Tarnivex::Themes::ThemeBrush* brush(const QString& key);
    Q_INVOKABLE double number(const QString& key);
    Q_INVOKABLE bool flag(const QString& key);
    // The family name to draw with: the first available one of the key's list.
    Q_INVOKABLE QString fontFamily(const QString& key);

private:
    struct Entry {
        QVariant Value;
        bool Built = false;
    };

    int IndexOf(QStringView key) const;
    QVariant Build(int index);

    ThemeVariant* variant_;
    int column_;
    std::vector<Entry> entries_;
};

} // namespace Tarnivex::Themes
