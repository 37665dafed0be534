import QtQuick
import QtQuick.Layouts
import Tarnivex.Core
import Tarnivex.SignIn
import Tarnivex.Themes

// A link of a step panel that runs one of the page's commands; unavailable while the command is.
StyledLinkButton {
    id: link
    property Command command

    padding: 0
    leftPadding: 0
    rightPadding: 0
    topPadding: 0
    bottomPadding: 0
    enabled: link.command !== null && link.command.canExecute
    Layout.alignment: Qt.AlignLeft
    onClicked: link.command.execute()
}
