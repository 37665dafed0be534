#pragma once

#include "AppThemeVariant.h"
#include "ThemeVariant.h"

#include <QObject>
#include <QStringView>
#include <QtQml/qqml.h>
#include <array>
#include <vector>

namespace Tarnivex::Themes {

// The ten theme variants, five families in light and dark, and the table that describes them.
// Created on first use; every member is one shared object for the whole run.
class AppThemes final {
public:
    static ThemeVariant* ClassicLight();
    static ThemeVariant* ClassicDark();
    static ThemeVariant* KestovaLight();
    static ThemeVariant* KestovaDark();
    static ThemeVariant* SignalLight();
    static ThemeVariant* SignalDark();
    static ThemeVariant* WorkshopLight();
    static ThemeVariant* WorkshopDark();
    static ThemeVariant* ContrastLight();
    static ThemeVariant* ContrastDark();

    // The ten rows in table order.
    static const std::vector<AppThemeVariant>& All();
    // The ten variants in table order; the palettes keep their columns in the same order.
    static const std::array<ThemeVariant*, 10>& Variants();
    // Position of a variant in Variants(), by key; -1 for none.
    static int IndexOf(const ThemeVariant* variant);
    static ThemeVariant* FromKey(QStringView key);
};

// The variants as QML sees them: AppThemes.kestovaDark and so on.
class AppThemesQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppThemes)
    QML_SINGLETON
    Q_PROPERTY(Tarnivex::Themes::ThemeVariant* classicLight READ ClassicLight CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Themes::ThemeVariant* classicDark READ ClassicDark CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Themes::ThemeVariant* kestovaLight READ KestovaLight CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Themes::ThemeVariant* kestovaDark READ KestovaDark CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Themes::ThemeVariant* signalLight READ SignalLight CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Themes::ThemeVariant* signalDark READ SignalDark CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Themes::ThemeVariant* workshopLight READ WorkshopLight CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Themes::ThemeVariant* workshopDark READ WorkshopDark CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Themes::ThemeVariant* contrastLight READ ContrastLight CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Themes::ThemeVariant* contrastDark READ ContrastDark CONSTANT FINAL)
    Q_PROPERTY(QList<Tarnivex::Themes::ThemeVariant*> all READ AllVariants CONSTANT FINAL)

public:
    using QObject::QObject;
    static ThemeVariant* ClassicLight() { return AppThemes::ClassicLight(); }
    static ThemeVariant* ClassicDark() { return AppThemes::ClassicDark(); }
    static ThemeVariant* KestovaLight() { return AppThemes::KestovaLight(); }
    static ThemeVariant* KestovaDark() { return AppThemes::KestovaDark(); }
    static ThemeVariant* SignalLight() { return AppThemes::SignalLight(); }
    static ThemeVariant* SignalDark() { return AppThemes::SignalDark(); }
    static ThemeVariant* WorkshopLight() { return AppThemes::WorkshopLight(); }
    static ThemeVariant* WorkshopDark() { return AppThemes::WorkshopDark(); }
    static ThemeVariant* ContrastLight() { return AppThemes::ContrastLight(); }
    static ThemeVariant* ContrastDark() { return AppThemes::ContrastDark(); }
    static QList<ThemeVariant*> AllVariants();

    Q_INVOKABLE static Tarnivex::Themes::ThemeVariant* fromKey(const QString& key)
    {
        return AppThemes::FromKey(key);
    }
    // The variant in which side chrome draws while `variant` is the application's.
    Q_INVOKABLE static Tarnivex::Themes::ThemeVariant* sideVariantOf(Tarnivex::Themes::ThemeVariant* variant);
};

} // namespace Tarnivex::Themes
