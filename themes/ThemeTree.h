#pragma once

class QObject;
class QQuickItem;

namespace Tarnivex::Themes {

// The item whose theme and styles an item inherits: its parent item, except that the content of a
// popup inherits from the item that declares the popup rather than from the window's overlay.
QQuickItem* ThemeParentItem(const QQuickItem* item);

// The item that stands for any object in the tree: the object itself when it is an item, the content
// item of a window, the declaring item of a popup, else the nearest item among its QObject parents.
QQuickItem* ThemeItemOf(QObject* object);

} // namespace Tarnivex::Themes
