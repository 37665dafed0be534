import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnivex.Themes

// An action menu of an item: a flyout with the palette's menu colours, opened below its `anchor` (the
// button that opens it), its left edges aligned with the button's or, with `alignRight`, its right edges.
// Its parent is an item around the button, never the button itself: the menu's texts take their style from
// what holds the menu, not from the button's face. The content is a vertical stack `contentWidth` wide: its
// own margin of 4 inside the flyout's padding of 12. A click outside closes it.
Popup {
    id: flyout

    default property alias content: stack.data
    property Item anchor: null
    property bool alignRight: false
    readonly property var themePalette: Theme.palette

    onAboutToShow: {
        if (!flyout.anchor || !flyout.parent)
            return
        const below = flyout.anchor.mapToItem(flyout.parent, flyout.alignRight ? flyout.anchor.width - flyout.width : 0,
                                              flyout.anchor.height)
        flyout.x = below.x
        flyout.y = below.y
    }
    padding: 16
    // Kept inside the window when the button stands near its edge.
    margins: 8
    contentWidth: 280
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        radius: flyout.themePalette.number("OverlayCornerRadius")
        color: flyout.themePalette.color("MenuFlyoutPresenterBackground")
        border.width: 1
        border.color: flyout.themePalette.color("MenuFlyoutPresenterBorderBrush")
    }

    contentHeight: stack.implicitHeight

    ColumnLayout {
        id: stack
        width: flyout.availableWidth
        spacing: 10
    }
}
