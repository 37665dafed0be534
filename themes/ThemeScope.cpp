/*
 * Stores the scope's requested variant and signals a change only when the new one has a different
 * key.
 */
#include "ThemeScope.h"

namespace Tarnivex::Themes {

ThemeScope::ThemeScope(QQuickItem* parent) : QQuickItem(parent) {}

void ThemeScope::SetRequestedThemeVariant(ThemeVariant* variant)
{
    if (ThemeVariant::Same(requested_, variant))
        return;
    requested_ = variant;
    Q_EMIT requestedThemeVariantChanged();
}

} // namespace Tarnivex::Themes
