import QtQuick
import Tarnivex.Themes

// The themed tool tip of the item it fills, shown while the pointer rests on it and `shown` holds, and only
// with a text. It shows also while that item is disabled: its hover comes from this area, not the control.
// A press hides it until the pointer leaves, so that it never covers a menu that the press opened.
Item {
    id: root

    property string text: ""
    property bool shown: true
    property alias above: tip.above
    readonly property StyledToolTip tip: tip
    property bool pressedSinceEntered: false

    anchors.fill: parent
    HoverHandler {
        id: hover
        onHoveredChanged: if (!hovered) root.pressedSinceEntered = false
    }
    // Passive: the press goes on to the control.
    PointHandler {
        acceptedButtons: Qt.AllButtons
        onActiveChanged: if (active) root.pressedSinceEntered = true
    }
    StyledToolTip {
        id: tip
        objectName: "toolTip"
        text: root.text
        visible: root.shown && hover.hovered && !root.pressedSinceEntered && root.text.length > 0
    }
}
