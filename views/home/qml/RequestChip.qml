import QtQuick
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes
import Tarnivex.Views

// A badge of a support request's title line: an optional icon beside its text, and a tool tip.
StyledBorder {
    id: chip
    property string text
    property string icon
    property string tip

    RowLayout {
        spacing: 5
        LineIcon {
            visible: chip.icon.length > 0
            kind: chip.icon
            size: 12
            implicitWidth: 12
            implicitHeight: 12
            foreground: label.color
            Layout.alignment: Qt.AlignVCenter
        }
        StyledText {
            id: label
            classes: "small"
            text: chip.text
            Layout.alignment: Qt.AlignVCenter
        }
    }
    ScreenTipArea { text: chip.tip }
}
