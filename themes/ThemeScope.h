#pragma once

#include "ThemeVariant.h"

#include <QQuickItem>
#include <QtQml/qqml.h>

namespace Tarnivex::Themes {

// A theme variant scope: everything inside it, the scope included, resolves palette keys and styles in
// the scope's requested variant. Without a requested variant it is transparent.
class ThemeScope : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Tarnivex::Themes::ThemeVariant* requestedThemeVariant READ RequestedThemeVariant WRITE
                   SetRequestedThemeVariant NOTIFY requestedThemeVariantChanged FINAL)

public:
    explicit ThemeScope(QQuickItem* parent = nullptr);

    ThemeVariant* RequestedThemeVariant() const { return requested_; }
    void SetRequestedThemeVariant(ThemeVariant* variant);

Q_SIGNALS:
    void requestedThemeVariantChanged();

private:
    ThemeVariant* requested_ = nullptr;
};

} // namespace Tarnivex::Themes
