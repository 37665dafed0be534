import QtQuick
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes

// A button's content: a line icon in the colour of the text beside it, at the start or centred.
RowLayout {
    property alias icon: glyph.kind
    property alias text: caption.text
    property bool centred: false

    Item {
        visible: parent.centred
        Layout.fillWidth: true
    }
    LineIcon {
        id: glyph
        Layout.alignment: Qt.AlignVCenter
        size: 16
        implicitWidth: 16
        implicitHeight: 16
        foreground: caption.color
    }
    StyledText {
        id: caption
        Layout.alignment: Qt.AlignVCenter
    }
    Item {
        visible: parent.centred
        Layout.fillWidth: true
    }
}
