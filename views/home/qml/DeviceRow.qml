import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes
import Tarnivex.Workspace

// One computer of the Devices section: its presence, name and details, its chips, and its actions, which
// are the section's commands with the row's item as parameter.
StyledBorder {
    id: row
    required property DeviceItemViewModel item
    required property DevicesViewModel devices

    classes: "row"
    Layout.fillWidth: true
    visible: row.item.isShown

    RowLayout {
        spacing: 14

        StyledEllipse {
            objectName: "presence"
            Layout.alignment: Qt.AlignVCenter
            classes: row.item.isOnline ? "presence online" : "presence"
            implicitWidth: 10
            implicitHeight: 10
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            RowLayout {
                spacing: 8
                StyledText {
                    objectName: "deviceName"
                    classes: "heading"
                    Layout.fillWidth: true
                    text: row.item.name
                    elide: Text.ElideRight
                }
                StyledBorder {
                    classes: row.item.isUpdateFailed ? "badge warning" : "badge"
                    visible: row.item.hasUpdateChip
                    StyledText { text: row.item.updateChipLabel; classes: "small" }
                }
                StyledBorder {
                    classes: "badge info"
                    visible: row.item.isInSession
                    StyledText { text: row.item.sessionLabel; classes: "small" }
                }
            }
            StyledText {
                classes: "secondary small"
                Layout.fillWidth: true
                text: row.item.detailLabel
                elide: Text.ElideRight
            }
            StyledText {
                objectName: "devicePresence"
                classes: "secondary small"
                Layout.fillWidth: true
                text: row.item.presenceLabel
                elide: Text.ElideRight
                ToolTip.visible: presenceHover.hovered && row.item.presenceTip.length > 0
                ToolTip.text: row.item.presenceTip
                HoverHandler { id: presenceHover }
            }
            StyledText {
                classes: "secondary small"
                Layout.fillWidth: true
                visible: row.item.hasWakeStatus
                text: row.item.wakeStatus
                wrapMode: Text.Wrap
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignVCenter
            spacing: 8
            StyledButton {
                objectName: "wake"
                visible: row.item.showWake
                enabled: !row.item.isBusy
                text: Tr.get("DevicesTexts.Wake")
                ToolTip.visible: hovered
                ToolTip.text: Tr.get("DevicesTexts.WakeTip")
                onClicked: row.devices.wakeCommand.execute(row.item)
            }
            StyledButton {
                objectName: "updateNow"
                visible: row.item.canUpdateNow
                enabled: !row.item.isBusy
                text: row.item.updateLabel
                onClicked: row.devices.updateNowCommand.execute(row.item)
            }
            StyledButton {
                objectName: "returnToSession"
                classes: "accent"
                visible: row.item.canReturnToSession
                enabled: !row.item.isBusy
                text: Tr.get("DevicesTexts.ReturnToSession")
                ToolTip.visible: hovered
                ToolTip.text: Tr.get("DevicesTexts.ReturnTip")
                onClicked: row.devices.returnToSessionCommand.execute(row.item)
            }
            StyledButton {
                objectName: "takeOver"
                visible: row.item.canTakeOver
                enabled: !row.item.isBusy
                text: row.item.takeOverLabel
                ToolTip.visible: hovered
                ToolTip.text: Tr.get("DevicesTexts.TakeOverTip")
                onClicked: row.devices.takeOverCommand.execute(row.item)
            }
            StyledButton {
                objectName: "connect"
                classes: "accent"
                visible: row.item.showConnect
                enabled: row.item.canConnect && !row.item.isBusy
                text: row.item.connectLabel
                ToolTip.visible: hovered
                ToolTip.text: Tr.get("DevicesTexts.ConnectTip")
                onClicked: row.devices.connectCommand.execute(row.item)
            }
        }
    }
}
