import QtQuick
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes

// A button's content: a line icon in the colour of the text beside it.
RowLayout {
    property alias icon: glyph.kind
    property alias text: caption.text

    spacing: 8
    LineIcon { id: glyph; size: 16; implicitWidth: 16; implicitHeight: 16; foreground: caption.color }
    StyledText { id: caption }
}
