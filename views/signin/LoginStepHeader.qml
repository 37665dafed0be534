import QtQuick
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes

// The head of a step panel: an icon tile, the step title and an optional line under it.
RowLayout {
    id: header
    property string icon: ""
    property string title: ""
    property string line: ""

    Layout.fillWidth: true
    spacing: 12

    StyledBorder {
        classes: "tile"
        LineIcon {
            id: icon
            anchors.centerIn: parent
            kind: header.icon
            implicitWidth: size
            implicitHeight: size
            foreground: icon.Style.foreground
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        spacing: 2
        StyledText {
            classes: "heading"
            Layout.fillWidth: true
            text: header.title
            wrapMode: Text.Wrap
        }
        StyledText {
            classes: "secondary small"
            Layout.fillWidth: true
            visible: header.line.length > 0
            text: header.line
            wrapMode: Text.Wrap
        }
    }
}
