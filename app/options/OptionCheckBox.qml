import QtQuick
import QtQuick.Controls
import Tarnivex.Themes

// A check box of the options section whose label wraps instead of being cut.
CheckBox {
    id: control
    contentItem: StyledText {
        text: control.text
        wrapMode: Text.Wrap
        leftPadding: control.indicator.width + control.spacing
        verticalAlignment: Text.AlignVCenter
    }
}
