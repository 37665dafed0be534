import QtQuick
import QtQuick.Controls
import Tarnivex.Localization
import Tarnivex.Themes
import Tarnivex.Views

// The Actions menu's hand-over submenu: the plain entries of the view's hand-over menu, or one submenu per
// colleague with "Invite" and "Pass". The entries are replaced as a whole whenever the model rebuilds.
StyledMenu {
    id: handOverSubmenu

    required property HandOverMenu handOver

    title: Tr.get("SessionsTexts.TransferSection")

    // The delegates are built by the instantiators in this file's context and read the model through the
    // root's id (qmllint 6.4 reports such reads across a component boundary as unqualified).
    // qmllint disable unqualified
    Instantiator {
        model: handOverSubmenu.handOver.entries
        delegate: ScreenMenuItem {
            required property var modelData
            required property int index
            text: modelData.text
            enabled: modelData.enabled
            onTriggered: handOverSubmenu.handOver.trigger(index)
        }
        onObjectAdded: (index, object) => handOverSubmenu.insertItem(index, object)
        onObjectRemoved: (index, object) => handOverSubmenu.removeItem(object)
    }
    Instantiator {
        model: handOverSubmenu.handOver.colleagues
        delegate: StyledMenu {
            id: colleague
            required property string modelData
            required property int index
            title: modelData
            ScreenMenuItem {
                text: Tr.get("SessionsTexts.InviteTo")
                enabled: handOverSubmenu.handOver.canInvite
                onTriggered: handOverSubmenu.handOver.invite(colleague.index)
            }
            ScreenMenuItem {
                text: Tr.get("SessionsTexts.TransferTo")
                enabled: handOverSubmenu.handOver.canPass
                onTriggered: handOverSubmenu.handOver.pass(colleague.index)
            }
        }
        onObjectAdded: (index, object) => handOverSubmenu.insertMenu(index, object)
        onObjectRemoved: (index, object) => handOverSubmenu.removeMenu(object)
    }
    // qmllint enable unqualified
}
