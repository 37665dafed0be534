import QtQuick
import Tarnivex.Themes

// The content of a toolbar button: the key in semi-bold, then what the button does.
Row {
    id: keyLabel

    property string key: ""
    property string label: ""

    StyledText {
        text: keyLabel.key
        font.weight: Font.DemiBold
    }
    StyledText {
        text: keyLabel.label
    }
}
