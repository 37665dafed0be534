import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarnivex.App

// While the stored session is checked: what is happening, the countdown, and the two ways on.
Item {
    id: root
    property ConnectingViewModel vm

    Card {
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Label {
                objectName: "title"
                Layout.fillWidth: true
                text: root.vm ? root.vm.title : ""
                font.pixelSize: 18
                font.weight: 600
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "detail"
                Layout.fillWidth: true
                text: root.vm ? root.vm.detail : ""
                color: "#5a6478"
                wrapMode: Text.Wrap
            }
        }
        ProgressBar {
            Layout.fillWidth: true
            indeterminate: true
            visible: root.vm && root.vm.isTrying
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Button {
                objectName: "signOut"
                text: ShellTr.get("ConnectingTexts.SignOut")
                enabled: root.vm && root.vm.signOutCommand.canExecute
                onClicked: root.vm.signOutCommand.execute()
            }
            Button {
                objectName: "retryNow"
                text: ShellTr.get("ConnectingTexts.RetryNow")
                visible: root.vm && root.vm.isWaiting
                highlighted: true
                onClicked: root.vm.retryNowCommand.execute()
            }
        }
    }
}
