import QtQuick
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes
import Tarnivex.Workspace.Devices

// One header of the device tab strip: the tab's name and count; a click selects the tab. Its actions menu
// opens on a context request (right click or the menu key) below the header: rename, move left or right,
// and the two-click delete, for the technician's own tabs only. Closing the menu disarms the delete.
StyledButton {
    id: header
    required property DeviceTabViewModel tab
    required property DevicesViewModel devices
    readonly property var themePalette: Theme.palette

    classes: header.tab.isSelected ? "tab selected" : "tab"
    StyledToolTipArea { text: header.tab.name }
    onClicked: header.devices.selectTabCommand.execute(header.tab)
    Keys.onMenuPressed: tabMenu.open()

    contentItem: RowLayout {
        spacing: 7
        StyledText {
            objectName: "tabName"
            Layout.maximumWidth: 220
            Layout.alignment: Qt.AlignVCenter
            text: header.tab.name
            elide: Text.ElideRight
        }
        StyledBorder {
            classes: "count"
            StyledText { objectName: "tabCount"; text: String(header.tab.count) }
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: tabMenu.open()
    }

    HomeFlyout {
        id: tabMenu
        objectName: "tabMenu"
        parent: header.parent
        anchor: header
        onClosed: header.tab.deleteConfirmation.disarm()

        ColumnLayout {
            Layout.fillWidth: true
            visible: header.tab.isOwn
            spacing: 10

            StyledText {
                classes: "heading"
                text: Tr.get("DevicesTexts.TabName")
            }
            StyledTextField {
                objectName: "tabEditName"
                Layout.fillWidth: true
                maximumLength: 40
                text: header.tab.editName
                onTextEdited: header.tab.editName = text
            }
            StyledButton {
                objectName: "renameTab"
                Layout.fillWidth: true
                enabled: header.devices.renameTabCommand.canExecute
                text: Tr.get("DevicesTexts.Rename")
                onClicked: {
                    header.devices.renameTabCommand.execute(header.tab)
                    tabMenu.close()
                }
            }
            GridLayout {
                Layout.fillWidth: true
                columns: 2
                columnSpacing: 8
                StyledButton {
                    objectName: "moveTabLeft"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    enabled: header.tab.canMoveLeft && header.devices.moveTabLeftCommand.canExecute
                    text: Tr.get("DevicesTexts.MoveLeft")
                    onClicked: {
                        header.devices.moveTabLeftCommand.execute(header.tab)
                        tabMenu.close()
                    }
                }
                StyledButton {
                    objectName: "moveTabRight"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    enabled: header.tab.canMoveRight && header.devices.moveTabRightCommand.canExecute
                    text: Tr.get("DevicesTexts.MoveRight")
                    onClicked: {
                        header.devices.moveTabRightCommand.execute(header.tab)
                        tabMenu.close()
                    }
                }
            }
            HomeFlyoutSeparator {}
            StyledText {
                classes: "secondary small"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: Tr.get("DevicesTexts.DeleteTabHint")
            }
            // Stays open: the first click only arms the delete.
            StyledButton {
                id: deleteTab
                objectName: "deleteTab"
                Layout.fillWidth: true
                enabled: header.devices.deleteTabCommand.canExecute
                text: header.tab.deleteLabel
                onClicked: header.devices.deleteTabCommand.execute(header.tab)
                contentItem: StyledText {
                    text: deleteTab.text
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    color: header.themePalette.color("DangerBrush")
                }
            }
        }
    }
}
