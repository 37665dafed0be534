import QtQuick
import QtQuick.Layouts
import Tarnivex.App
import Tarnivex.Localization
import Tarnivex.Themes

// Where the sign-in page goes once it is built.
Item {
    id: root
    property LoginPlaceholderViewModel vm

    Card {
        StyledText {
            classes: "heading"
            Layout.fillWidth: true
            text: Tr.get("LoginTexts.Title")
            font.pixelSize: Theme.palette.number("FontSize18")
        }
        StyledText {
            objectName: "informationMessage"
            Layout.fillWidth: true
            visible: text.length > 0
            text: root.vm ? root.vm.informationMessage : ""
            wrapMode: Text.Wrap
        }
        StyledText {
            classes: "secondary"
            Layout.fillWidth: true
            text: "The sign-in page is not built into this console yet." +
                  (root.vm && root.vm.email.length > 0 ? "\nLast session: " + root.vm.email : "")
            wrapMode: Text.Wrap
        }
    }
}
