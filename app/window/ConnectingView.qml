import QtQuick
import QtQuick.Layouts
import Tarnivex.App
import Tarnivex.Localization
import Tarnivex.Themes

// While the stored session is checked: what is happening, the countdown, and the two ways on.
Item {
    id: root
    property ConnectingViewModel vm

    Card {
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            StyledText {
                objectName: "title"
                classes: "heading"
                Layout.fillWidth: true
                text: root.vm ? root.vm.title : ""
                font.pixelSize: Theme.palette.number("FontSize18")
                wrapMode: Text.Wrap
            }
            StyledText {
                objectName: "detail"
                classes: "secondary"
                Layout.fillWidth: true
                visible: text.length > 0
                text: root.vm ? root.vm.detail : ""
                wrapMode: Text.Wrap
            }
        }
        StyledBusyBar {
            objectName: "busyBar"
            Layout.fillWidth: true
            visible: root.vm !== null && root.vm.isTrying
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            StyledButton {
                id: signOut
                objectName: "signOut"
                enabled: root.vm !== null && root.vm.signOutCommand.canExecute
                onClicked: root.vm.signOutCommand.execute()
                contentItem: ButtonLabel { icon: "deconnexion"; text: Tr.get("ConnectingTexts.SignOut") }
            }
            StyledButton {
                objectName: "retryNow"
                classes: "accent"
                visible: root.vm !== null && root.vm.isWaiting
                onClicked: root.vm.retryNowCommand.execute()
                contentItem: ButtonLabel { icon: "actualiser"; text: Tr.get("ConnectingTexts.RetryNow") }
            }
        }
    }
}
