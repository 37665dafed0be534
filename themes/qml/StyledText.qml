import QtQuick
import QtQuick.Layouts
import Tarnivex.Themes

// A text block of the style sheet: `classes` takes "title", "heading", "label", "secondary", "small",
// "error", "mono", "caps", "value" and the rest; colour, font and size follow the sheet and what the
// enclosing styled elements pass on. Plain text: what it shows is mostly the server's and the remote
// computer's, and markup is drawn only where a use sets `textFormat` over values it escaped itself.
Text {
    id: root
    textFormat: Text.PlainText

    property string classes: ""
    readonly property var styleValues: Style.values

    Style.kind: "text"
    Style.classes: root.classes

    color: Style.foreground
    font.family: Style.fontFamily
    font.pixelSize: Style.fontSize
    font.weight: Style.fontWeight
    font.letterSpacing: root.styleValues.letterSpacing ?? 0
    lineHeightMode: Text.FixedHeight
    lineHeight: metrics.lineSpacing + (root.styleValues.lineSpacing ?? 0)
    clip: root.styleValues.clipToBounds ?? true
    visible: root.styleValues.visible ?? true
    verticalAlignment: Text.AlignVCenter
    horizontalAlignment: root.styleValues.horizontalAlignment === "right" ? Text.AlignRight
                         : root.styleValues.horizontalAlignment === "centre" ? Text.AlignHCenter : Text.AlignLeft
    Layout.alignment: Style.alignment
    Layout.bottomMargin: root.styleValues.margin ? root.styleValues.margin.bottom : 0

    FontMetrics {
        id: metrics
        font: root.font
    }
}
