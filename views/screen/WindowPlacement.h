#pragma once

class QWindow;

namespace Tarnivex::Views {

// Where a window the console opens first shows: centred on its owner, on the screen that holds the owner's
// centre, and kept inside that screen's free area (a window larger than the area keeps its top left corner
// inside it). Without an owner the window stays where the window system puts it. Call before showing it.
// Placing does not make the owner the window's transient parent: a transient window counts as active
// whenever its parent is (QWindow::isActive), which a window that follows its own activation must not.
void PlaceOver(QWindow& window, QWindow* owner);

} // namespace Tarnivex::Views
