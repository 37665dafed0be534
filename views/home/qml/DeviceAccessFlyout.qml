import QtQuick
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes
import Tarnivex.Workspace.Devices

// The access menu of a computer row (administrators): who sees the computer, as the row's access editor
// holds it (made anew and loaded by the access button), and its save, which first previews the accesses
// the change would remove.
HomeFlyout {
    id: flyout
    required property DeviceItemViewModel item
    required property DevicesViewModel devices
    readonly property DeviceAccessEditor editor: flyout.item.accessEditor

    contentWidth: 560
    alignRight: true

    ColumnLayout {
        objectName: "accessEditor"
        Layout.fillWidth: true
        visible: flyout.editor !== null
        spacing: 10

        StyledText {
            objectName: "accessTitle"
            classes: "heading"
            Layout.fillWidth: true
            elide: Text.ElideRight
            text: flyout.editor ? flyout.editor.title : ""
        }
        StyledText {
            classes: "secondary small"
            Layout.fillWidth: true
            visible: flyout.editor ? flyout.editor.restricted : false
            wrapMode: Text.Wrap
            text: Tr.get("DevicesTexts.AccessRestrictedHint")
        }
        StyledText {
            classes: "secondary small"
            Layout.fillWidth: true
            visible: flyout.editor ? !flyout.editor.restricted : false
            wrapMode: Text.Wrap
            text: Tr.get("DevicesTexts.AccessOpenHint")
        }
        StyledBusyBar {
            objectName: "accessBusy"
            Layout.fillWidth: true
            visible: flyout.editor ? flyout.editor.isBusy : false
        }
        DeviceAccessBox {
            objectName: "accessReadOnly"
            Layout.fillWidth: true
            classes: "alert"
            visible: flyout.editor ? flyout.editor.isReadOnly : false
            text: Tr.get("DeviceAccessTexts.ReadOnly")
        }
        GridLayout {
            Layout.fillWidth: true
            columns: 2
            columnSpacing: 14
            DeviceAccessList {
                objectName: "accessGroups"
                title: Tr.get("DeviceAccessTexts.Groups")
                checks: flyout.editor ? flyout.editor.groups : null
            }
            DeviceAccessList {
                objectName: "accessAccounts"
                title: Tr.get("DevicesTexts.DirectTechnicians")
                checks: flyout.editor ? flyout.editor.accounts : null
            }
        }
        DeviceAccessBox {
            objectName: "accessLoss"
            Layout.fillWidth: true
            classes: "alert warning"
            visible: flyout.editor ? flyout.editor.hasLoss : false
            text: flyout.editor ? flyout.editor.loss : ""
        }
        DeviceAccessBox {
            objectName: "accessError"
            Layout.fillWidth: true
            classes: "alert danger"
            visible: flyout.editor ? flyout.editor.hasError : false
            text: flyout.editor ? flyout.editor.errorMessage : ""
        }
        DeviceAccessBox {
            objectName: "accessSaved"
            Layout.fillWidth: true
            classes: "alert success"
            visible: flyout.editor ? flyout.editor.hasSavedMessage : false
            text: flyout.editor ? flyout.editor.savedMessage : ""
        }
        StyledButton {
            objectName: "saveAccess"
            classes: "accent"
            Layout.alignment: Qt.AlignRight
            enabled: flyout.editor ? flyout.editor.canSave && flyout.devices.saveAccessCommand.canExecute : false
            text: flyout.editor ? flyout.editor.saveLabel : ""
            onClicked: flyout.devices.saveAccessCommand.execute(flyout.item)
        }
    }
}
