import QtQuick
import QtQuick.Templates as T
import Tarnivex.Themes

// The keyboard focus indicator of the themes' controls: a ring in the palette's text colour (the strongest
// contrast with the page) just outside the control, with a gap so that it also shows around a coloured
// face. It shows while the focus came from the keyboard (Tab, Shift+Tab, a shortcut), not after a click.
Rectangle {
    property T.Control control: parent as T.Control
    property real controlRadius: 0
    readonly property real gap: 2

    anchors.fill: parent
    anchors.margins: -(gap + border.width)
    radius: controlRadius > 0 ? controlRadius + gap + border.width : 0
    color: "transparent"
    border.width: 2
    border.color: Theme.palette.color("TextBrush")
    visible: control !== null && control.visualFocus
    z: 100
}
