import QtQuick
import QtQuick.Templates as T
import Tarnivex.Themes

// A menu entry: MenuFlyoutItemBackgroundPointerOver under the pointer, ...Pressed while pressed; a check
// mark while checked, the key gesture at the right, an arrow on the entry of a submenu, and `tip` as its
// tool tip. Its implicit width holds all of them, so the menu can be as wide as its widest entry.
T.MenuItem {
    id: control

    readonly property var themePalette: Theme.palette
    property string tip: ""
    property string gesture: ""
    readonly property bool checkColumn: control.checkable
                                        || (control.menu as StyledMenu)?.hasCheckColumn === true
    readonly property color textColour: control.enabled ? control.themePalette.color("TextBrush")
                                                        : control.themePalette.color("ButtonForegroundDisabled")

    hoverEnabled: true
    implicitWidth: leftPadding + implicitContentWidth
                   + (gestureText.visible ? 24 + gestureText.implicitWidth : 0)
                   + (control.subMenu !== null && control.arrow ? 12 + control.arrow.implicitWidth : 0) + rightPadding
    implicitHeight: 30
    leftPadding: control.checkColumn ? 28 : 10
    rightPadding: 10

    contentItem: StyledText {
        text: control.text
        color: control.textColour
    }

    indicator: Item {
        x: 8
        y: (control.height - height) / 2
        implicitWidth: 12
        implicitHeight: 12
        visible: control.checked
        // A check mark of two strokes, in the entry's text colour.
        Rectangle {
            x: 1; y: 5.2; width: 5; height: 1.6; radius: 0.8
            rotation: 45; transformOrigin: Item.Left
            color: control.textColour
            antialiasing: true
        }
        Rectangle {
            x: 4.5; y: 8.7; width: 9.9; height: 1.6; radius: 0.8
            rotation: -49; transformOrigin: Item.Left
            color: control.textColour
            antialiasing: true
        }
    }

    // The entry of a submenu points to it.
    arrow: StyledText {
        x: control.width - width - 8
        y: (control.height - height) / 2
        visible: control.subMenu !== null
        text: "\u203A"
        color: control.textColour
    }

    StyledText {
        id: gestureText
        anchors.right: parent.right
        anchors.rightMargin: control.rightPadding
        anchors.verticalCenter: parent.verticalCenter
        visible: control.gesture.length > 0
        text: control.gesture
        classes: "secondary"
    }

    StyledToolTipArea { text: control.tip }

    background: Rectangle {
        radius: control.themePalette.number("ControlCornerRadius")
        color: control.down ? control.themePalette.color("MenuFlyoutItemBackgroundPressed")
               : control.hovered || control.highlighted ? control.themePalette.color("MenuFlyoutItemBackgroundPointerOver")
               : "transparent"
    }
}
