import QtQuick
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes
import Tarnivex.Workspace.Support

// A colleague offered in a support request's actions menu: name and role, and the two choices, each the
// colleague's own command. The menu stays open after either, so that it goes on to show the proposal.
RowLayout {
    id: entry
    required property TransferColleagueViewModel item

    Layout.fillWidth: true
    Layout.topMargin: 3
    Layout.bottomMargin: 3
    spacing: 6

    ColumnLayout {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        spacing: 0
        StyledText {
            objectName: "colleagueName"
            Layout.fillWidth: true
            text: entry.item.name
            font.weight: Font.Medium
            elide: Text.ElideRight
        }
        StyledText {
            classes: "secondary small"
            Layout.fillWidth: true
            visible: text.length > 0
            text: entry.item.roleLabel
            elide: Text.ElideRight
        }
    }
    StyledButton {
        objectName: "inviteColleague"
        classes: "small"
        Layout.alignment: Qt.AlignVCenter
        enabled: entry.item.inviteCommand.canExecute
        text: Tr.get("SessionsTexts.InviteTo")
        onClicked: entry.item.inviteCommand.execute()
    }
    StyledButton {
        objectName: "passColleague"
        classes: "small"
        Layout.alignment: Qt.AlignVCenter
        enabled: entry.item.passCommand.canExecute
        text: Tr.get("SessionsTexts.TransferTo")
        onClicked: entry.item.passCommand.execute()
    }
}
