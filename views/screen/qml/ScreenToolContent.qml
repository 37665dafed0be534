import QtQuick
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes

// A tool button's content: a line icon and, when given, a text beside it in the same colour.
RowLayout {
    id: root

    property alias icon: glyph.kind
    property alias iconName: glyph.objectName
    property real iconSize: 16
    property alias text: caption.text
    property alias textColour: caption.color
    property bool textFirst: false

    spacing: 6
    LineIcon {
        id: glyph
        Layout.alignment: Qt.AlignVCenter
        size: root.iconSize
        implicitWidth: root.iconSize
        implicitHeight: root.iconSize
        foreground: caption.color
    }
    StyledText {
        id: caption
        Layout.alignment: Qt.AlignVCenter
        visible: text.length > 0
    }
}
