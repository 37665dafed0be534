#pragma once

#include "PlatformSettings.h"
#include "ThemeVariant.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

namespace Tarnivex::Themes {

// The application as the theme manager sees it: its requested theme variant, the accent of the standard
// control theme's two palettes (light and dark base), and the desktop's colour settings, if it has any.
// The shell builds one at start-up and hands it to ThemeManager::Start.
class ThemeApplication : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the shell at start-up")
    Q_PROPERTY(Tarnivex::Themes::ThemeVariant* requestedThemeVariant READ RequestedThemeVariant NOTIFY
                   requestedThemeVariantChanged FINAL)
    Q_PROPERTY(QColor accentColor READ AccentColor NOTIFY accentColorChanged FINAL)

public:
    // `settings` may be null: the desktop then always counts as light. Not owned.
    explicit ThemeApplication(PlatformSettings* settings = nullptr, QObject* parent = nullptr);

    PlatformSettings* Settings() const { return settings_; }

    // Null until the manager first applies a theme (the toolkit's default variant).
    ThemeVariant* RequestedThemeVariant() const { return requested_; }
    void SetRequestedThemeVariant(ThemeVariant* variant);

    // The accent of the standard control theme's palette for the light or the dark base.
    QColor Accent(bool darkBase) const { return darkBase ? accentDark_ : accentLight_; }
    // The accent of the palette that the requested variant uses.
    QColor AccentColor() const;
    // Gives both palettes the same accent; the application palette's highlight follows, so stock
    // controls pick it up too.
    void SetAccent(QColor accent);

Q_SIGNALS:
    void requestedThemeVariantChanged();
    void accentColorChanged();

private:
    QPointer<PlatformSettings> settings_;
    ThemeVariant* requested_ = nullptr;
    QColor accentLight_;
    QColor accentDark_;
};

} // namespace Tarnivex::Themes
