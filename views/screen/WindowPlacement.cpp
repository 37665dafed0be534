/*
 * Works out a new window's position from its owner's geometry, then limits it to the free area of
 * the chosen screen.
 */
#include "views/screen/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace Tarnivex::Views {

void PlaceOver(QWindow& window, QWindow* owner)
{
    if (!owner)
        return;
    const QRect frame = owner->geometry();
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = owner->screen();
    QPoint position = frame.center() - QPoint(window.width() / 2, window.height() / 2);
    if (screen) {
        window.setScreen(screen);
        const QRect area = screen->availableGeometry();
        // right() is the last pixel inside, hence the + 1: an area from 0 to 1919 lets a window
        // 1280 wide start at 640 at most. The outer max wins when the window is too large.
        position.setX(std::max(area.left(), std::min(position.x(), area.right() + 1 - window.width())));
        position.setY(std::max(area.top(), std::min(position.y(), area.bottom() + 1 - window.height())));
    }
    window.setPosition(position);
}

} // namespace Tarnivex::Views
