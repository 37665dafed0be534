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

// The visible item under `root`, itself included, whose text is `text`, or none.
inline QQuickItem* FindShowingText(QQuickItem* root, const QString& text)
{
    if (!root)
        return nullptr;
    if (root->isVisible() && root->property("text").toString() == text)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = FindShowingText(child, text))
            return found;
    return nullptr;
}

} // namespace Kestova::Testing
