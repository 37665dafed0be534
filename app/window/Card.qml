import QtQuick
import QtQuick.Layouts
import Tarnivex.Themes

// The centred card of the shell's pages: the logo, then the page's own content, 20 units apart.
StyledBorder {
    id: card
    default property alias content: column.data
    property int cardWidth: 440

    classes: "card"
    width: cardWidth
    anchors.centerIn: parent

    ColumnLayout {
        id: column
        spacing: 20

        Image {
            Layout.preferredHeight: 34
            Layout.alignment: Qt.AlignLeft
            fillMode: Image.PreserveAspectFit
            sourceSize.height: 34
            source: Theme.logoImage
        }
    }
}
