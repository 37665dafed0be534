import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The centred card of the shell's pages: the logo, then the page's own content.
Rectangle {
    id: card
    default property alias content: column.data
    property int cardWidth: 440

    width: cardWidth
    implicitHeight: column.implicitHeight + 56
    anchors.centerIn: parent
    radius: 10
    color: "#ffffff"
    border.color: "#dde2ec"

    ColumnLayout {
        id: column
        x: 32
        y: 28
        width: card.width - 64
        spacing: 20

        Label {
            text: "Kestova"
            font.pixelSize: 26
            font.weight: 700
            color: "#0066ff"
            Layout.preferredHeight: 34
        }
    }
}
