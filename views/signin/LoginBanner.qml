import QtQuick
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes

// A banner of the form: an icon at the top left and a wrapping message.
StyledBorder {
    id: banner
    property string icon: "info"
    property string message: ""

    Layout.fillWidth: true

    RowLayout {
        spacing: 10
        LineIcon {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 1
            kind: banner.icon
            implicitWidth: size
            implicitHeight: size
            foreground: text.color
        }
        StyledText {
            id: text
            objectName: banner.objectName + "Text"
            Layout.fillWidth: true
            text: banner.message
            wrapMode: Text.Wrap
        }
    }
}
