import QtQuick
import Tarnivex.Themes

// A tool button in the stop colours: the palette's danger colour, a darker one under the pointer; its
// content is drawn in white (ScreenToolContent.textColour).
StyledButton {
    id: control

    readonly property color stopColour: Theme.palette.color("DangerBrush")
    readonly property color stopHoverColour: Qt.darker(stopColour, 1.2)

    classes: "tool stop"
    background: Rectangle {
        radius: control.styleValues.cornerRadius ?? 0
        color: control.hovered ? control.stopHoverColour : control.stopColour
        border.width: 1
        border.color: control.hovered ? control.stopHoverColour : control.stopColour
    }
}
