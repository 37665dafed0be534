import QtQuick
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes
import Tarnivex.Workspace.Devices

// The tabs menu of a computer row: one box per own tab, checked while the computer is in it (a change files
// it in or out at once), and a new tab created with the computer in it, which closes the menu.
HomeFlyout {
    id: flyout
    required property DeviceItemViewModel item
    required property DevicesViewModel devices

    alignRight: true

    StyledText {
        classes: "heading"
        text: Tr.get("DevicesTexts.FileIn")
    }
    ColumnLayout {
        objectName: "tabChoices"
        Layout.fillWidth: true
        visible: flyout.item.hasTabChoices
        spacing: 0
        Repeater {
            model: flyout.item.tabChoices
            delegate: StyledCheckBox {
                id: choice
                required property DeviceTabChoice item
                required property int index
                objectName: "tabChoice" + index
                Layout.fillWidth: true
                text: choice.item.name
                checked: choice.item.isChecked
                onToggled: choice.item.isChecked = checked
            }
        }
    }
    StyledText {
        objectName: "noTabsYet"
        classes: "secondary small"
        Layout.fillWidth: true
        visible: !flyout.item.hasTabChoices
        wrapMode: Text.Wrap
        text: Tr.get("DevicesTexts.NoTabsYet")
    }
    HomeFlyoutSeparator {}
    StyledTextField {
        objectName: "deviceNewTabName"
        Layout.fillWidth: true
        maximumLength: 40
        placeholderText: Tr.get("DevicesTexts.NewTab")
        text: flyout.item.newTabName
        onTextEdited: flyout.item.newTabName = text
    }
    StyledButton {
        objectName: "createTabWithDevice"
        Layout.fillWidth: true
        enabled: flyout.devices.createTabWithDeviceCommand.canExecute
        text: Tr.get("DevicesTexts.CreateAndFile")
        onClicked: {
            flyout.devices.createTabWithDeviceCommand.execute(flyout.item)
            flyout.close()
        }
    }
}
