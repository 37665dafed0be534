import QtQuick
import Tarnivex.Themes

// A menu entry with an optional tool tip and key gesture, or the entry of a submenu; a hidden entry takes
// no room.
StyledMenuItem {
    id: control

    property string tip: ""
    property string gesture: ""

    height: visible ? implicitHeight : 0
    text: ""
    indicator: StyledText {
        x: 4
        y: (control.height - height) / 2
        visible: control.checkable
        text: control.checked ? "\u2713" : ""
    }
    leftPadding: checkable ? 22 : 10
    // The entry of a submenu points to it.
    arrow: StyledText {
        x: control.width - width - 8
        y: (control.height - height) / 2
        visible: control.subMenu !== null
        text: "\u203A"
    }
    StyledText {
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        visible: control.gesture.length > 0
        text: control.gesture
        classes: "secondary"
    }
    ScreenTipArea { text: control.tip }
}
