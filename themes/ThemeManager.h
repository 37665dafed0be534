#pragma once

#include "AppThemeVariant.h"
#include "ThemeApplication.h"
#include "ThemeVariant.h"
#include "contracts/AppearanceOptions.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

namespace Tarnivex::Themes {

// Turns the stored appearance choice into the application's theme variant, keeps the standard control
// theme's accent in step, follows the desktop's light or dark preference while the brightness is System,
// and publishes the variant in which side menus, toolbars and tab strips draw. UI thread only.
class ThemeManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        Tarnivex::Themes::ThemeVariant* sideVariant READ SideVariantObject NOTIFY sideVariantChanged FINAL)
    Q_PROPERTY(Tarnivex::Themes::ThemeVariant* variant READ Variant NOTIFY variantChanged FINAL)

public:
    // The process's manager. Tests build managers of their own with the public constructor.
    static ThemeManager& Current();

    ThemeManager();

    // Binds the application (required: std::invalid_argument naming "application" otherwise) and the
    // options loaded at start-up, subscribes to the desktop's colour changes and applies the theme.
    void Start(ThemeApplication* application, Contracts::AppearanceOptions options);
    // Keeps new options and applies them; before Start it only keeps them.
    void Change(Contracts::AppearanceOptions options);

    const ThemeVariant* SideVariant() const { return sideVariant_; }
    const Contracts::AppearanceOptions& Options() const { return options_; }
    ThemeApplication* Application() const { return application_; }
    // The application's requested variant; null before Start.
    ThemeVariant* Variant() const;

Q_SIGNALS:
    // Raised inside Apply, only when the side variant changes.
    void sideVariantChanged();
    void variantChanged();

private:
    ThemeVariant* SideVariantObject() const { return const_cast<ThemeVariant*>(sideVariant_); }
    void Apply();
    void ApplyPosted();

    QPointer<ThemeApplication> application_;
    Contracts::AppearanceOptions options_;
    const ThemeVariant* sideVariant_;
};

} // namespace Tarnivex::Themes
