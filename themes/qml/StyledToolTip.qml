import QtQuick
import QtQuick.Templates as T
import Tarnivex.Themes

// A tool tip with the palette's tool-tip colours and ToolTipContentThemeFontSize.
T.ToolTip {
    id: control

    readonly property var themePalette: Theme.palette

    padding: 8
    implicitWidth: Math.min(360, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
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
