import QtQuick
import Tarnivex.Themes

// A tool tip over its parent that shows also while the parent is disabled (a disabled control gets no hover).
Item {
    id: root

    property string text: ""

    anchors.fill: parent
    HoverHandler { id: hover }
    StyledToolTip {
        text: root.text
        visible: hover.hovered && root.text.length > 0
        delay: 600
    }
}
