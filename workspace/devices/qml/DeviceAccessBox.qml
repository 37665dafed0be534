import QtQuick
import Tarnivex.Themes

// One message box of the access views ("alert" with "warning", "danger" or "success"): wrapping text.
StyledBorder {
    id: box
    property alias text: label.text

    StyledText {
        id: label
        wrapMode: Text.Wrap
    }
}
