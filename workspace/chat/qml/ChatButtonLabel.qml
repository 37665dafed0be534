import QtQuick
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes

// The content of the chat's small buttons: a line icon in the colour of the text beside it.
RowLayout {
    property alias icon: glyph.kind
    property alias iconSize: glyph.size
    property alias text: caption.text

    spacing: 6
    LineIcon {
        id: glyph
        size: 16
        implicitWidth: glyph.size
        implicitHeight: glyph.size
        foreground: caption.color
    }
    StyledText {
        id: caption
    }
}
