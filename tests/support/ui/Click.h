#pragma once
// Real clicks on the items of a Qt Quick window, where a technician's hand would land: in the middle of the
// item, once it can take the click (shown, usable, laid out, its window on screen with no layout pending).
#include "ItemTree.h"
#include "WaitUntil.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

#include <chrono>

namespace Kestova::Testing {

// On screen and laid out as its next frame shows it: a click lands where the items are drawn.
inline bool Settled(QQuickWindow* window)
{
    return window && window->isExposed() && !QQuickTest::qIsPolishScheduled(window);
}

// Waits until `item` can take a click, then clicks its middle in its own window with `button`.
inline void Click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                  std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    ASSERT_TRUE(item);
    ASSERT_TRUE(WaitUntil(
        [&] {
            return item->isVisible() && item->isEnabled() && item->width() > 0 && item->height() > 0 &&
                   Settled(item->window());
        },
        limit))
        << item->objectName().toStdString() << ": visible " << item->isVisible() << ", enabled "
        << item->isEnabled() << ", size " << item->width() << "x" << item->height() << ", window settled "
        << Settled(item->window());
    QTest::mouseClick(item->window(), button, modifiers,
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

// The same for the item named `name` among the visual descendants of `under` (FindItem).
inline void Click(QQuickItem* under, const QString& name, Qt::MouseButton button = Qt::LeftButton)
{
    ASSERT_TRUE(under);
    QQuickItem* item = FindItem(under, name);
    ASSERT_TRUE(item) << name.toStdString();
    Click(item, button);
}

} // namespace Kestova::Testing
