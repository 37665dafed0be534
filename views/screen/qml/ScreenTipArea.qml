import QtQuick
import Tarnivex.Themes

// A tool tip over its parent that shows also while the parent is disabled (a disabled control gets no hover).
Item {
    id: root

    property string text: ""

    anchors.fill: parent
    HoverHandler { id: hover }
    // Below the control, never over it: a press on a tool tip would not reach the control.
    StyledToolTip {
        y: root.height + 4
        text: root.text
        visible: hover.hovered && root.text.length > 0
        delay: 600
    }
}
