import QtQuick
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes
import Tarnivex.Workspace.Devices

// The manage menu of a computer row: who installed permanent access and when, the rename box, and the
// two-click removal of permanent access. Renaming closes the menu; closing it disarms the removal.
HomeFlyout {
    id: flyout
    required property DeviceItemViewModel item
    required property DevicesViewModel devices

    contentWidth: 320
    alignRight: true
    onClosed: flyout.item.revokeConfirmation.disarm()

    StyledText {
        objectName: "enrolledLabel"
        classes: "secondary small"
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: flyout.item.enrolledLabel
    }
    HomeFlyoutSeparator {}
    StyledText {
        classes: "heading"
        text: Tr.get("DevicesTexts.DeviceName")
    }
    StyledTextField {
        objectName: "deviceEditName"
        Layout.fillWidth: true
        maximumLength: 100
        text: flyout.item.editName
        onTextEdited: flyout.item.editName = text
    }
    StyledButton {
        objectName: "renameDevice"
        Layout.fillWidth: true
        enabled: !flyout.item.isBusy && flyout.devices.renameCommand.canExecute
        text: Tr.get("DevicesTexts.Rename")
        onClicked: {
            flyout.devices.renameCommand.execute(flyout.item)
            flyout.close()
        }
    }
    HomeFlyoutSeparator { gap: 4 }
    StyledText {
        classes: "secondary small"
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: Tr.get("DevicesTexts.RevokeHint")
    }
    // Stays open: the first click only arms the removal.
    StyledButton {
        id: revoke
        objectName: "revokeDevice"
        Layout.fillWidth: true
        enabled: !flyout.item.isBusy && flyout.devices.revokeCommand.canExecute
        text: flyout.item.revokeLabel
        onClicked: flyout.devices.revokeCommand.execute(flyout.item)
        contentItem: StyledText {
            text: revoke.text
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            color: flyout.themePalette.color("DangerBrush")
        }
    }
}
