import QtQuick
import Tarnivex.Themes
import Tarnivex.Views

// The preview of the customer's copy over a "Get the copy" button: opening it marks the copy as seen, and
// it opens again when a click finds the copy changed since.
Item {
    id: root

    required property ScreenClipboard clipboard

    anchors.fill: parent
    HoverHandler {
        id: hover
        onHoveredChanged: hovered ? tip.open() : tip.close()
    }
    StyledToolTip {
        id: tip
        y: root.height + 4
        text: root.clipboard.offerTip
        delay: 600
        onOpened: root.clipboard.previewed()
    }
    Connections {
        target: root.clipboard
        function onPreviewAgain() {
            if (!hover.hovered && !tip.visible)
                return
            tip.close()
            tip.open()
        }
    }
}
