import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnivex.Themes

// An action menu of an item: a flyout with the palette's menu colours, opened below the button that holds
// it, its left edges aligned with the button's or, with `alignRight`, its right edges. The content is a
// vertical stack `contentWidth` wide, 4 in from the frame. A click outside closes it.
Popup {
    id: flyout

    default property alias content: stack.data
    property bool alignRight: false
    readonly property var themePalette: Theme.palette

    x: flyout.parent && flyout.alignRight ? flyout.parent.width - flyout.width : 0
    y: flyout.parent ? flyout.parent.height : 0
    padding: 4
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
