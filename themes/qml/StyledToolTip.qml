import QtQuick
import QtQuick.Templates as T
import Tarnivex.Themes

// A tool tip with the palette's tool-tip colours and ToolTipContentThemeFontSize, always plain text (what it
// shows is often the server's or the remote computer's). It opens under its parent (above it with `above`, for
// a control at the window's foot), left edges aligned, never over the control: a press on a tool tip would
// not reach it. Kept inside the window; it takes no key, so Escape still closes the menu it shows in.
T.ToolTip {
    id: control

    readonly property var themePalette: Theme.palette
    property bool above: false

    x: 0
    y: control.above ? -control.implicitHeight - 4 : (control.parent ? control.parent.height + 4 : 0)
    margins: 6
    delay: 600
    padding: 8
    implicitWidth: Math.min(360, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    closePolicy: T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent
    font.family: themePalette.fontFamily("ContentControlThemeFontFamily")
    font.pixelSize: themePalette.number("ToolTipContentThemeFontSize")
    contentItem: Text {
        textFormat: Text.PlainText
        text: control.text
        font: control.font
        color: control.themePalette.color("ToolTipForeground")
        wrapMode: Text.Wrap
    }
    background: Rectangle {
        radius: control.themePalette.number("ControlCornerRadius")
        color: control.themePalette.color("ToolTipBackground")
        border.width: 1
        border.color: control.themePalette.color("ToolTipBorderBrush")
    }
}
