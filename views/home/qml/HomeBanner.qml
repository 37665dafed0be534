import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes

// A banner under a card's header: an icon at the top and a wrapping text; `danger` for errors. A banner
// that can be closed offers a close button whose click the section passes to its command.
StyledBorder {
    id: banner
    property string text
    property bool danger: false
    property bool closable: false
    property string closeTip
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
            id: bannerCloseButton
            objectName: "bannerClose"
            classes: "icon"
            visible: banner.closable
            Layout.alignment: Qt.AlignTop
            ToolTip.visible: hovered
            ToolTip.text: banner.closeTip
            onClicked: banner.closeClicked()
            contentItem: LineIcon { kind: "fermer"; size: 14; implicitWidth: 14; implicitHeight: 14; foreground: bannerCloseButton.Style.foreground }
        }
    }
}
