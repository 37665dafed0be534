#pragma once

#include <QQuickItem>
#include <QString>

namespace Kestova::Testing {

// An item by its object name among the visual descendants of `under`: the items a repeater makes are
// children of the item tree only, not object children, so findChild does not reach them.
inline QQuickItem* FindItem(QQuickItem* under, const QString& name)
{
    for (QQuickItem* child : under->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem* found = FindItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace Kestova::Testing
