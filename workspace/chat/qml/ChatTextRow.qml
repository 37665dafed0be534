import QtQuick
import QtQuick.Layouts
import Tarnivex.Themes
import Tarnivex.Workspace.Chat

// One message: a bubble on the left for the customer, on the right for the technician, with its author and
// time above the text.
Item {
    id: root

    property ChatTextItemViewModel row: null
    readonly property var themePalette: Theme.palette
    readonly property bool mine: root.row !== null && root.row.isMine

    implicitHeight: bubble.implicitHeight + 8

    Rectangle {
        id: bubble
        objectName: "TextBubble"
        y: 4
        x: root.mine ? root.width - width : 0
        width: Math.min(root.width - 44, content.implicitWidth + 24)
        implicitHeight: content.implicitHeight + 16
        radius: 12
        color: root.themePalette.color(root.mine ? "PrimarySoftBrush" : "SurfaceBrush")
        border.width: 1
        border.color: root.themePalette.color(root.mine ? "InfoLineBrush" : "LineBrush")

        ColumnLayout {
            id: content
            x: 12
            y: 8
            width: bubble.width - 24
            spacing: 3

            StyledText {
                classes: "secondary small"
                Layout.fillWidth: true
                textFormat: Text.StyledText
                text: root.row ? ((root.row.author ? "<b>" + root.row.author.replace(/&/g, "&amp;").replace(/</g, "&lt;")
                                                     + "</b> · " : "") + root.row.timeLabel) : ""
            }
            TextEdit {
                objectName: "MessageText"
                Layout.fillWidth: true
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                color: root.themePalette.color("TextBrush")
                text: root.row ? root.row.text : ""
            }
        }
    }
}
