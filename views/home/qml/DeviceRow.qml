import QtQuick
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes
import Tarnivex.Workspace.Devices

// One computer of the Devices section: its presence tile, its name, session badge and update chip, its
// presence and details, the wake-up outcome, and its actions: one main button (connect, wake up, back to
// my support session or take over) and the access, tabs and manage menus. Every action is a command of the
// devices model with the row's item; a button is usable only while its command is free.
StyledBorder {
    id: row
    required property DeviceItemViewModel item
    required property DevicesViewModel devices
    readonly property var themePalette: Theme.palette

    classes: "row"
    Layout.fillWidth: true
    visible: row.item.isShown

    RowLayout {
        spacing: 14

        Item {
            objectName: "presenceTile"
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: tile.implicitWidth
            implicitHeight: tile.implicitHeight
            StyledToolTipArea { text: row.item.presenceLabel }
            StyledBorder {
                id: tile
                classes: "tile"
                anchors.fill: parent
                LineIcon {
                    id: tileIcon
                    anchors.centerIn: parent
                    Style.kind: "icon"
                    kind: "ecran"
                    size: 18
                    implicitWidth: 18
                    implicitHeight: 18
                    foreground: tileIcon.Style.foreground
                }
            }
            StyledEllipse {
                objectName: "presence"
                classes: "presence" + (row.item.isOnline ? " online" : "") + (row.item.isInSession ? " session" : "")
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 3

            Flow {
                Layout.fillWidth: true
                spacing: 8
                StyledText {
                    id: deviceName
                    objectName: "deviceName"
                    width: Math.min(implicitWidth, parent.width)
                    height: Math.max(implicitHeight, updateChip.implicitHeight)
                    verticalAlignment: Text.AlignVCenter
                    font.weight: 600
                    font.pixelSize: row.themePalette.number("FontSize14_5")
                    text: row.item.name
                    elide: Text.ElideRight
                    StyledToolTipArea { text: row.item.enrolledLabel }
                }
                StyledBorder {
                    objectName: "sessionBadge"
                    classes: "badge info"
                    visible: row.item.isInSession
                    y: (deviceName.height - height) / 2
                    StyledText { text: row.item.sessionLabel }
                }
                // The chip's tip shows also while it is disabled, so it hangs on the chip's place.
                Item {
                    implicitWidth: updateChip.implicitWidth
                    implicitHeight: updateChip.implicitHeight
                    width: implicitWidth
                    height: implicitHeight
                    visible: row.item.hasUpdateChip
                    StyledToolTipArea { text: row.item.updateLabel }
                    StyledButton {
                        id: updateChip
                        objectName: "updateChip"
                        anchors.fill: parent
                        classes: row.item.isUpdateFailed ? "chip warning" : "chip info"
                        enabled: row.item.canUpdateNow && row.devices.updateNowCommand.canExecute
                        onClicked: row.devices.updateNowCommand.execute(row.item)
                        contentItem: RowLayout {
                            spacing: 5
                            LineIcon { kind: "telechargement"; size: 12; implicitWidth: 12; implicitHeight: 12; foreground: updateChip.Style.foreground }
                            StyledText { Layout.alignment: Qt.AlignVCenter; text: row.item.updateChipLabel }
                        }
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 0
                RowLayout {
                    spacing: 0
                    HoverHandler { id: presenceHover }
                    StyledToolTip {
                        text: row.item.presenceTip
                        visible: presenceHover.hovered && row.item.presenceTip.length > 0
                    }
                    StyledText {
                        objectName: "devicePresence"
                        classes: "small"
                        visible: row.item.isOnline
                        color: row.themePalette.color("SuccessBrush")
                        font.weight: 600
                        text: row.item.presenceLabel
                    }
                    StyledText {
                        objectName: "devicePresenceOffline"
                        classes: "secondary small"
                        visible: !row.item.isOnline
                        text: row.item.presenceLabel
                    }
                    StyledText {
                        classes: "secondary small"
                        text: " · "
                    }
                }
                StyledText {
                    objectName: "deviceDetail"
                    classes: "secondary small"
                    Layout.fillWidth: true
                    text: row.item.detailLabel
                    elide: Text.ElideRight
                }
            }

            StyledText {
                objectName: "wakeStatus"
                classes: "secondary small"
                Layout.fillWidth: true
                visible: row.item.hasWakeStatus
                text: row.item.wakeStatus
                wrapMode: Text.Wrap
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignVCenter
            spacing: 6

            StyledButton {
                objectName: "connect"
                classes: row.item.canConnect ? "small accent" : "small"
                Layout.minimumWidth: 186
                visible: row.item.showConnect
                enabled: row.item.canConnect && row.devices.connectCommand.canExecute
                text: row.item.connectLabel
                StyledToolTipArea { text: Tr.get("DevicesTexts.ConnectTip") }
                onClicked: row.devices.connectCommand.execute(row.item)
            }
            StyledButton {
                objectName: "wake"
                classes: "small"
                Layout.minimumWidth: 186
                visible: row.item.showWake
                enabled: !row.item.isBusy && row.devices.wakeCommand.canExecute
                text: Tr.get("DevicesTexts.Wake")
                StyledToolTipArea { text: Tr.get("DevicesTexts.WakeTip") }
                onClicked: row.devices.wakeCommand.execute(row.item)
            }
            StyledButton {
                objectName: "returnToSession"
                classes: "accent small"
                Layout.minimumWidth: 186
                visible: row.item.isOwnSession
                enabled: row.item.canReturnToSession && row.devices.returnToSessionCommand.canExecute
                text: Tr.get("DevicesTexts.ReturnToSession")
                StyledToolTipArea { text: Tr.get("DevicesTexts.ReturnTip") }
                onClicked: row.devices.returnToSessionCommand.execute(row.item)
            }
            StyledButton {
                id: takeOver
                objectName: "takeOver"
                classes: "small"
                Layout.minimumWidth: 186
                visible: row.item.isOtherSession
                enabled: row.item.canTakeOver && row.devices.takeOverCommand.canExecute
                text: row.item.takeOverLabel
                StyledToolTipArea { text: Tr.get("DevicesTexts.TakeOverTip") }
                onClicked: row.devices.takeOverCommand.execute(row.item)
                contentItem: StyledText {
                    text: takeOver.text
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    color: row.themePalette.color("WarningBrush")
                }
            }

            StyledButton {
                id: accessButton
                objectName: "deviceAccess"
                classes: "small icon"
                visible: row.devices.isAdmin
                enabled: row.devices.editAccessCommand.canExecute
                StyledToolTipArea { text: Tr.get("DevicesTexts.AccessTip") }
                onClicked: {
                    row.devices.editAccessCommand.execute(row.item)
                    accessFlyout.open()
                }
                contentItem: LineIcon { kind: "securite"; size: 16; implicitWidth: 16; implicitHeight: 16; foreground: accessButton.Style.foreground }
                DeviceAccessFlyout {
                    id: accessFlyout
                    objectName: "accessFlyout"
                    parent: row
                    anchor: accessButton
                    item: row.item
                    devices: row.devices
                }
            }
            StyledButton {
                id: tabsButton
                objectName: "deviceTabsButton"
                classes: "small icon"
                visible: row.devices.tabsAvailable
                StyledToolTipArea { text: Tr.get("DevicesTexts.FileTip") }
                onClicked: tabsFlyout.open()
                contentItem: LineIcon { kind: "dossier"; size: 16; implicitWidth: 16; implicitHeight: 16; foreground: tabsButton.Style.foreground }
                DeviceTabsFlyout {
                    id: tabsFlyout
                    objectName: "tabsFlyout"
                    parent: row
                    anchor: tabsButton
                    item: row.item
                    devices: row.devices
                }
            }
            StyledButton {
                id: manageButton
                objectName: "deviceManage"
                classes: "small icon"
                visible: row.item.canManage
                StyledToolTipArea { text: Tr.get("DevicesTexts.ManageTip") }
                onClicked: manageFlyout.open()
                contentItem: LineIcon { kind: "points"; size: 16; implicitWidth: 16; implicitHeight: 16; foreground: manageButton.Style.foreground }
                DeviceManageFlyout {
                    id: manageFlyout
                    objectName: "manageFlyout"
                    parent: row
                    anchor: manageButton
                    item: row.item
                    devices: row.devices
                }
            }
        }
    }
}
