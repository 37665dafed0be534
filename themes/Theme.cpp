/*
 * Works out which theme variant applies at an item and keeps that answer current as the tree, a
 * scope or the application's choice changes. Each attached object takes its variant from its own
 * item if that is a scope with a variant, else from the attached object of its parent, and at the
 * root from ThemeManager. It also listens to the source it read, so a change travels down the tree
 * one level at a time through the changed signal. The palette, the dark flag and the logo are
 * derived from the stored variant on each read.
 */
#include "Theme.h"

#include "AppThemes.h"
#include "ThemeManager.h"
#include "ThemePalettes.h"
#include "ThemeScope.h"
#include "ThemeTree.h"

#include <QQuickItem>

namespace Tarnivex::Themes {

// An owner for which no item is found leaves item_ null. Such an object follows no parent, and
// Resolve then takes its variant straight from ThemeManager.
ThemeAttached::ThemeAttached(QObject* owner) : QObject(owner), item_(ThemeItemOf(owner))
{
    if (item_ != nullptr) {
        // Resolve runs before ancestryChanged goes out, so whoever handles that signal already
        // reads the variant of the new place. The signal is sent even when the variant stays the
        // same, because the chain of ancestors has changed all the same.
        connect(item_, &QQuickItem::parentChanged, this, [this] {
            Resolve();
            Q_EMIT ancestryChanged();
        });
    }
    // Resolving inside the constructor means that a caller of Of gets an object whose variant is
    // already set. The upward walk in Resolve relies on this.
    Resolve();
}

// The true argument creates the attached object if the item has none yet. Since Resolve calls this
// for the parent, one first use can create attached objects up the tree, until a scope with a
// variant of its own or the root is reached.
ThemeAttached* ThemeAttached::Of(QObject* object)
{
    return qobject_cast<ThemeAttached*>(qmlAttachedPropertiesObject<Theme>(object, true));
}

// Looked up from variant_ on each call and not stored, so the palette can't lag behind the variant
// and the one changed signal covers both.
ThemePalette* ThemeAttached::Palette() const
{
    return ThemePalettes::For(variant_);
}

// With no variant set, IsDark is false and the logo for light backgrounds is returned.
QUrl ThemeAttached::LogoImage() const
{
    return IsDark() ? QUrl(QStringLiteral("qrc:/Tarnivex/Themes/art/logo-on-dark.svg"))
                    : QUrl(QStringLiteral("qrc:/Tarnivex/Themes/art/logo-on-light.svg"));
}

// Finds the variant in force and rebuilds the connections to match. For a text in a plain item
// inside a scope with a dark variant, the text asks the plain item, which asks the scope, which
// answers without looking further up. If that scope's variant is later cleared, the scope resolves
// again from its own parent, and the change comes down the same path.
void ThemeAttached::Resolve()
{
    // The old connections go first. Otherwise each call would add duplicates, and a former parent
    // would go on triggering this object after a move.
    for (const auto& connection : upstream_)
        disconnect(connection);
    upstream_.clear();

    ThemeVariant* variant = nullptr;
    auto* scope = qobject_cast<ThemeScope*>(item_.data());
    if (scope != nullptr) {
        // Connected before the variant is read and even when it is null, so a scope that gets its
        // variant later still causes a new resolve. A scope without a variant goes on to the
        // parent below and then listens to both.
        upstream_.push_back(
            connect(scope, &ThemeScope::requestedThemeVariantChanged, this, &ThemeAttached::Resolve));
        variant = scope->RequestedThemeVariant();
    }
    if (variant == nullptr) {
        QQuickItem* parent = item_ != nullptr ? ThemeParentItem(item_) : nullptr;
        // An item being built may not be in the tree yet; the owner of the attached object is then its
        // own root, and the move into the tree resolves again.
        if (parent != nullptr && parent != item_) {
            // Creating the parent's object runs its own Resolve first, so its Variant can be read
            // straight away.
            ThemeAttached* above = Of(parent);
            upstream_.push_back(connect(above, &ThemeAttached::changed, this, &ThemeAttached::Resolve));
            // Signal is joined to signal, so a move higher up is passed on to this object's
            // listeners even if it brings no new variant.
            upstream_.push_back(
                connect(above, &ThemeAttached::ancestryChanged, this, &ThemeAttached::ancestryChanged));
            variant = above->Variant();
        } else {
            // Only the topmost object of a chain listens to the manager. Those below it hear of a
            // new application variant through the changed signal of their parent.
            ThemeManager& manager = ThemeManager::Current();
            upstream_.push_back(
                connect(&manager, &ThemeManager::variantChanged, this, &ThemeAttached::Resolve));
            variant = manager.Variant();
        }
    }
    // Covers a manager that has no variant to give, so the palette lookup has the light variant to
    // work with.
    if (variant == nullptr)
        variant = AppThemes::KestovaLight();
    // Leaving here stops the wave: the objects below aren't told to resolve again when nothing
    // differs. The connections were already renewed above, so a move between two parents with the
    // same variant is still tracked correctly.
    if (ThemeVariant::Same(variant, variant_))
        return;
    // Stored before the signal, because the objects below resolve during the emit and read this
    // value through Variant.
    variant_ = variant;
    Q_EMIT changed();
}

} // namespace Tarnivex::Themes
