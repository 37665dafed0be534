#pragma once

#include "ThemePalette.h"
#include "ThemeVariant.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqml.h>
#include <vector>

class QQuickItem;

namespace Tarnivex::Themes {

// What an item sees of the theme: the variant in force at it (that of the nearest enclosing
// ThemeScope, else the application's requested variant) and that variant's palette.
class ThemeAttached : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(Tarnivex::Themes::ThemeVariant* variant READ Variant NOTIFY changed FINAL)
    Q_PROPERTY(Tarnivex::Themes::ThemePalette* palette READ Palette NOTIFY changed FINAL)
    Q_PROPERTY(bool isDark READ IsDark NOTIFY changed FINAL)
    // KvLogoImage: the logo for light backgrounds under a light-based variant, for dark ones under a dark.
    Q_PROPERTY(QUrl logoImage READ LogoImage NOTIFY changed FINAL)

public:
    explicit ThemeAttached(QObject* owner);

    ThemeVariant* Variant() const { return variant_; }
    ThemePalette* Palette() const;
    bool IsDark() const { return variant_ != nullptr && variant_->IsDark(); }
    QUrl LogoImage() const;

    static ThemeAttached* Of(QObject* object);

Q_SIGNALS:
    void changed();
    // The item or one of its ancestors moved in the tree.
    void ancestryChanged();

private:
    void Resolve();

    QPointer<QQuickItem> item_;
    ThemeVariant* variant_ = nullptr;
    std::vector<QMetaObject::Connection> upstream_;
};

class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Theme is an attached property")
    QML_ATTACHED(Tarnivex::Themes::ThemeAttached)

public:
    static ThemeAttached* qmlAttachedProperties(QObject* object) { return new ThemeAttached(object); }
};

} // namespace Tarnivex::Themes
