/*
 * Finds the item from which another item or object inherits its theme, by climbing parents and
 * stepping from a popup to its owner. ThemeItemOf gives the starting item for any object, and
 * ThemeParentItem takes one step up from an item.
 */
#include "ThemeTree.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace Tarnivex::Themes {

namespace {

QQuickItem* PopupOwner(QObject* popup)
{
    // The popup's own "parent" property wins because it names the visual parent; the QObject
    // parent only serves when that is unset.
    if (auto* owner = popup->property("parent").value<QQuickItem*>())
        return owner;
    return qobject_cast<QQuickItem*>(popup->parent());
}

} // namespace

QQuickItem* ThemeParentItem(const QQuickItem* item)
{
    if (item == nullptr)
        return nullptr;
    QQuickItem* parent = item->parentItem();
    // A popup's own item sits on the window's overlay; its QObject parent is the popup.
    if (parent != nullptr && parent->inherits("QQuickPopupItem") && parent->parent() != nullptr &&
        parent->parent()->inherits("QQuickPopup"))
        return PopupOwner(parent->parent());
    if (item->inherits("QQuickPopupItem") && item->parent() != nullptr &&
        item->parent()->inherits("QQuickPopup"))
        return PopupOwner(item->parent());
    return parent;
}

QQuickItem* ThemeItemOf(QObject* object)
{
    for (QObject* o = object; o != nullptr; o = o->parent()) {
        if (auto* item = qobject_cast<QQuickItem*>(o))
            return item;
        if (auto* window = qobject_cast<QQuickWindow*>(o))
            return window->contentItem();
        if (o->inherits("QQuickPopup")) {
            // The popup's item comes first, so that the climb starts inside the popup;
            // ThemeParentItem then leads from it to the owner.
            if (auto* popupItem = o->property("popupItem").value<QQuickItem*>())
                return popupItem;
            return PopupOwner(o);
        }
    }
    return nullptr;
}

} // namespace Tarnivex::Themes
