import QtQuick
import QtQuick.Layouts
import Tarnivex.App
import Tarnivex.Localization
import Tarnivex.Themes

// The updates card: the installed version, the check button, the status of the last check or
// installation, and the install row while a newer version was found.
OptionBlock {
    id: root
    required property UpdateOptionsViewModel vm

    title: Tr.get("OptionsTexts.UpdatesTitle")
    description: root.vm.description

    StyledButton {
        objectName: "checkForUpdates"
        Layout.alignment: Qt.AlignLeft
        enabled: root.vm.checkCommand.canExecute
        text: Tr.get("OptionsTexts.CheckForUpdates")
        onClicked: root.vm.checkCommand.execute()
    }
    StyledText {
        objectName: "updateStatus"
        Layout.fillWidth: true
        visible: root.vm.hasStatus
        text: root.vm.status
        wrapMode: Text.Wrap
    }
    RowLayout {
        objectName: "installRow"
        Layout.fillWidth: true
        visible: root.vm.hasUpdate
        spacing: 12
        StyledText {
            objectName: "installBlocked"
            classes: "secondary"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            visible: root.vm.installBlocked
            text: Tr.get("OptionsTexts.UpdateEndSessionsFirst")
            wrapMode: Text.Wrap
        }
        Item { Layout.fillWidth: true; visible: !root.vm.installBlocked }
        StyledButton {
            objectName: "installUpdate"
            classes: "accent"
            enabled: root.vm.installCommand.canExecute
            text: root.vm.installLabel
            onClicked: root.vm.installCommand.execute()
        }
    }
}
