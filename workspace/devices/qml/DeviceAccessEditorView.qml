import QtQuick
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes
import Tarnivex.Workspace.Devices

// Who sees one computer, inside its row: the groups it belongs to and the technicians it is opened to
// directly, with the loss of a change shown before it is confirmed. Saving runs the section's command on
// the row.
ColumnLayout {
    id: view

    required property DevicesViewModel section
    required property DeviceItemViewModel row
    readonly property DeviceAccessEditor editor: row.accessEditor

    spacing: 8
    visible: editor !== null

    StyledText {
        objectName: "AccessTitle"
        classes: "heading"
        text: view.editor ? view.editor.title : ""
    }
    StyledText {
        Layout.fillWidth: true
        classes: "secondary small"
        wrapMode: Text.Wrap
        text: view.editor && view.editor.restricted ? Tr.get("DevicesTexts.AccessRestrictedHint")
                                                    : Tr.get("DevicesTexts.AccessOpenHint")
    }
    DeviceAccessBox {
        objectName: "AccessReadOnlyBox"
        Layout.fillWidth: true
        classes: "alert"
        visible: view.editor ? view.editor.isReadOnly && !view.editor.isBusy : false
        text: Tr.get("DeviceAccessTexts.ReadOnly")
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 16
        enabled: view.editor ? view.editor.canEdit : false

        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop
            StyledText {
                classes: "heading"
                text: Tr.get("DeviceAccessTexts.Groups")
            }
            DeviceAccessChecks {
                objectName: "AccessGroups"
                Layout.fillWidth: true
                checks: view.editor ? view.editor.groups : null
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop
            StyledText {
                classes: "heading"
                text: Tr.get("DevicesTexts.DirectTechnicians")
            }
            DeviceAccessChecks {
                objectName: "AccessAccounts"
                Layout.fillWidth: true
                checks: view.editor ? view.editor.accounts : null
            }
        }
    }
    DeviceAccessBox {
        objectName: "AccessLossBox"
        Layout.fillWidth: true
        classes: "alert warning"
        visible: view.editor ? view.editor.hasLoss : false
        text: view.editor ? view.editor.loss : ""
    }
    DeviceAccessBox {
        objectName: "AccessErrorBox"
        Layout.fillWidth: true
        classes: "alert danger"
        visible: view.editor ? view.editor.hasError : false
        text: view.editor ? view.editor.errorMessage : ""
    }
    DeviceAccessBox {
        objectName: "AccessSavedBox"
        Layout.fillWidth: true
        classes: "alert success"
        visible: view.editor ? view.editor.hasSavedMessage : false
        text: view.editor ? view.editor.savedMessage : ""
    }
    StyledButton {
        objectName: "AccessSaveButton"
        Layout.alignment: Qt.AlignRight
        classes: "accent"
        enabled: view.editor ? view.editor.canSave : false
        text: view.editor ? view.editor.saveLabel : ""
        onClicked: view.section.saveAccessCommand.execute(view.row)
    }
}
