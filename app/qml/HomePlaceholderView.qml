import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarnivex.App

// The home page as far as it stands: who is signed in, and signing out.
Item {
    id: root
    property HomeViewModel vm

    Card {
        Label {
            objectName: "displayName"
            Layout.fillWidth: true
            text: root.vm ? root.vm.displayName : ""
            font.pixelSize: 18
            font.weight: 600
            wrapMode: Text.Wrap
        }
        Label {
            Layout.fillWidth: true
            text: root.vm ? [root.vm.email, root.vm.organizationName].filter(s => s.length > 0).join(" · ") : ""
            color: "#5a6478"
            wrapMode: Text.Wrap
        }
        Button {
            objectName: "signOut"
            Layout.alignment: Qt.AlignRight
            text: ShellTr.get("ShellTexts.SignOut")
            enabled: root.vm && root.vm.signOutCommand.canExecute
            onClicked: root.vm.signOutCommand.execute()
        }
    }
}
