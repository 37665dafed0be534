import QtQuick
import QtQuick.Layouts
import Tarnivex.App
import Tarnivex.Localization
import Tarnivex.Themes

// The home page as far as it stands: who is signed in, the licence notices, and signing out.
Item {
    id: root
    property HomeViewModel vm
    // At most one notices window: asking again brings it forward.
    property NoticesWindow noticesWindow: null

    // The non-empty parts, joined by a middle dot.
    function joinPresent(parts) {
        return parts.filter(s => s && s.length > 0).join(" · ")
    }

    function openNotices() {
        if (!noticesWindow) {
            noticesWindow = noticesComponent.createObject(null, { owner: root.Window.window })
            noticesWindow.closing.connect(() => {
                const closed = noticesWindow
                noticesWindow = null
                closed.destroy()
            })
        }
        noticesWindow.show()
        noticesWindow.raise()
        noticesWindow.requestActivate()
    }

    Component {
        id: noticesComponent
        NoticesWindow {}
    }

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
            text: root.vm ? root.joinPresent([root.vm.email, root.vm.organizationName]) : ""
            wrapMode: Text.Wrap
        }
        StyledLinkButton {
            objectName: "thirdPartyLicenses"
            text: Tr.get("AccountTexts.ThirdPartyLicenses")
            onClicked: root.openNotices()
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
