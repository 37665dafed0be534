/*
 * Holds the requested theme variant and the accent colours for the light and the dark base, and
 * signals when either changes. Which accent counts as current depends on the variant, so the two
 * are linked: a new variant also announces the accent. A new accent is written to both bases and
 * to the application palette before its signal goes out.
 */
#include "ThemeApplication.h"

#include <QGuiApplication>
#include <QPalette>

namespace Tarnivex::Themes {

// Both accents start out equal, so the current accent is the same for either base until SetAccent
// replaces them. The settings object is held through a QPointer, which turns null if that object
// is destroyed first.
ThemeApplication::ThemeApplication(PlatformSettings* settings, QObject* parent)
    : QObject(parent), settings_(settings), accentLight_(QColor::fromRgba(0xFF0066FF)),
      accentDark_(QColor::fromRgba(0xFF0066FF))
{
}

// A repeated request for the same variant ends early and sends no signals.
void ThemeApplication::SetRequestedThemeVariant(ThemeVariant* variant)
{
    if (ThemeVariant::Same(requested_, variant))
        return;
    requested_ = variant;
    Q_EMIT requestedThemeVariantChanged();
    // AccentColor picks by the variant's base, so bindings to it must be read again here although
    // neither stored accent was touched.
    Q_EMIT accentColorChanged();
}

// Before any variant is requested, the accent of the light base is used.
QColor ThemeApplication::AccentColor() const
{
    return Accent(requested_ != nullptr && requested_->IsDark());
}

void ThemeApplication::SetAccent(QColor accent)
{
    // Both must match before the call is skipped, since one stored accent alone doesn't tell what
    // the other base holds.
    if (accentLight_ == accent && accentDark_ == accent)
        return;
    accentLight_ = accent;
    accentDark_ = accent;
    // QPalette handling needs a QGuiApplication. Under a plain QCoreApplication, or with no
    // application object, this step is skipped, but the accents are still stored and signalled.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        // Works on a copy of the current palette, so the other roles keep their colours and only
        // the highlight is replaced.
        QPalette palette = QGuiApplication::palette();
        palette.setColor(QPalette::Highlight, accent);
        QGuiApplication::setPalette(palette);
    }
    Q_EMIT accentColorChanged();
}

} // namespace Tarnivex::Themes
