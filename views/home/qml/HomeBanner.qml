import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes

// A banner under a card's header: an icon at the top and a wrapping text; `danger` for errors. A banner
// that can be closed offers a small close button, its `closeText` on it, whose click the section passes to
// its command.
StyledBorder {
    id: banner
    property string text
    property bool danger: false
    property bool closable: false
    property string closeText
    signal closeClicked()

    classes: danger ? "alert danger" : "alert"
    Layout.fillWidth: true
    Layout.topMargin: 14

    RowLayout {
        spacing: 10
        LineIcon {
            Layout.alignment: Qt.AlignTop
            kind: banner.danger ? "alerte" : "info"
            size: 18
            implicitWidth: 18
            implicitHeight: 18
            foreground: message.color
        }
        StyledText {
            id: message
            objectName: "bannerText"
            Layout.fillWidth: true
            text: banner.text
            wrapMode: Text.Wrap
        }
        StyledButton {
            objectName: "bannerClose"
            classes: "small"
            visible: banner.closable
            Layout.alignment: Qt.AlignTop
            text: banner.closeText
            onClicked: banner.closeClicked()
        }
    }
}
