import QtQuick
import QtQuick.Layouts
import Tarnivex.App
import Tarnivex.Localization
import Tarnivex.Themes

// The home page as far as it stands: who is signed in, and signing out.
Item {
    id: root
    property HomeViewModel vm

    Card {
        StyledText {
            objectName: "displayName"
            classes: "heading"
            Layout.fillWidth: true
            text: root.vm ? root.vm.displayName : ""
            font.pixelSize: Theme.palette.number("FontSize18")
            wrapMode: Text.Wrap
        }
        StyledText {
            classes: "secondary"
            Layout.fillWidth: true
            text: root.vm ? [root.vm.email, root.vm.organizationName].filter(s => s && s.length > 0).join(" · ") : ""
            wrapMode: Text.Wrap
        }
        StyledButton {
            objectName: "signOut"
            Layout.alignment: Qt.AlignRight
            text: Tr.get("ShellTexts.SignOut")
            enabled: root.vm !== null && root.vm.signOutCommand.canExecute
            onClicked: root.vm.signOutCommand.execute()
        }
    }
}
