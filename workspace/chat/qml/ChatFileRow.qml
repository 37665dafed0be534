import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes
import Tarnivex.Workspace.Chat

// One clipboard file: its name, size and time, the progress while it moves, its state, and the cancel and
// open-folder buttons.
Item {
    id: root

    property ChatFileItemViewModel row: null
    property ChatSessionViewModel chat: null
    readonly property var themePalette: Theme.palette
    readonly property bool mine: root.row !== null && root.row.isMine

    implicitHeight: bubble.implicitHeight + 8

    Rectangle {
        id: bubble
        objectName: "FileBubble"
        y: 4
        x: root.mine ? root.width - width : 0
        width: Math.max(250, Math.min(root.width - 44, content.implicitWidth + 24))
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
            spacing: 8

            RowLayout {
                spacing: 10
                Layout.fillWidth: true
                StyledBorder {
                    classes: "tile"
                    implicitWidth: 38
                    implicitHeight: 38
                    LineIcon {
                        kind: "fichier"
                        size: 19
                        implicitWidth: 19
                        implicitHeight: 19
                        foreground: root.themePalette.color("TextBrush")
                    }
                }
                ColumnLayout {
                    spacing: 0
                    Layout.fillWidth: true
                    StyledText {
                        objectName: "FileName"
                        Layout.fillWidth: true
                        font.weight: 600
                        elide: Text.ElideRight
                        text: root.row ? root.row.name : ""
                    }
                    StyledText {
                        classes: "secondary small"
                        Layout.fillWidth: true
                        text: root.row ? root.row.sizeLabel + " · " + root.row.timeLabel : ""
                    }
                }
            }
            ProgressBar {
                Layout.fillWidth: true
                from: 0
                to: 100
                value: root.row ? root.row.progress : 0
                visible: root.row !== null && root.row.isActive
            }
            StyledText {
                objectName: "FileState"
                classes: root.row !== null && root.row.isFailed ? "small error" : "small"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: root.row ? root.row.stateLabel : ""
            }
            Flow {
                Layout.fillWidth: true
                spacing: 6
                StyledButton {
                    objectName: "CancelFileButton"
                    classes: "small"
                    text: Tr.get("FilesTexts.Cancel")
                    visible: root.row !== null && root.row.canCancel
                    onClicked: root.chat.cancelFile(root.row)
                }
                StyledButton {
                    objectName: "OpenFolderButton"
                    classes: "small"
                    visible: root.row !== null && root.row.canOpen
                    onClicked: root.chat.openFolder(root.row)
                    contentItem: ChatButtonLabel {
                        icon: "dossier"
                        iconSize: 15
                        text: Tr.get("FilesTexts.OpenFolder")
                    }
                }
            }
        }
    }
}
