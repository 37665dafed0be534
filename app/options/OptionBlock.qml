import QtQuick
import QtQuick.Layouts
import Tarnivex.Themes

// One card of the options section: a header with the card's title and its description, then the card's
// own controls, 14 apart.
StyledBorder {
    id: card
    property string title
    property string description
    default property alias content: stack.data

    classes: "section"

    ColumnLayout {
        id: stack
        spacing: 14

        ColumnLayout {
            objectName: "cardHeader"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2
            StyledText {
                objectName: "cardTitle"
                classes: "heading"
                Layout.fillWidth: true
                text: card.title
                wrapMode: Text.Wrap
            }
            StyledText {
                objectName: "cardDescription"
                classes: "secondary small"
                Layout.fillWidth: true
                visible: card.description.length > 0
                text: card.description
                wrapMode: Text.Wrap
            }
        }
    }
}
