import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarnivex.App

// Where the sign-in page goes once it is built.
Item {
    id: root
    property LoginPlaceholderViewModel vm

    Card {
        Label {
            Layout.fillWidth: true
            text: ShellTr.get("LoginTexts.Title")
            font.pixelSize: 18
            font.weight: 600
        }
        Label {
            objectName: "informationMessage"
            Layout.fillWidth: true
            visible: text.length > 0
            text: root.vm ? root.vm.informationMessage : ""
            wrapMode: Text.Wrap
        }
        Label {
            Layout.fillWidth: true
            text: "The sign-in page is not built into this console yet." +
                  (root.vm && root.vm.email.length > 0 ? "\nLast session: " + root.vm.email : "")
            color: "#5a6478"
            wrapMode: Text.Wrap
        }
    }
}
