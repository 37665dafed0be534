import QtQuick
import Tarnivex.Themes

// An ellipse of the style sheet: the presence dot ("presence", "online", "session"). Right and bottom
// alignment place it at its parent's corner, a negative margin lets it reach outside.
Rectangle {
    id: root

    property string classes: ""
    readonly property var styleValues: Style.values
    readonly property var margin: styleValues.margin ?? ({ left: 0, top: 0, right: 0, bottom: 0 })

    Style.kind: "ellipse"
    Style.classes: root.classes

    implicitWidth: styleValues.width ?? 8
    implicitHeight: styleValues.height ?? 8
    width: implicitWidth
    height: implicitHeight
    radius: Math.min(width, height) / 2
    visible: styleValues.visible ?? true
    color: styleValues.fill ?? "transparent"
    border.color: styleValues.stroke ?? "transparent"
    border.width: styleValues.strokeThickness ?? 0
    x: !parent ? 0 : styleValues.horizontalAlignment === "right" ? parent.width - width - margin.right
                   : styleValues.horizontalAlignment === "centre" ? (parent.width - width) / 2 : margin.left
    y: !parent ? 0 : styleValues.verticalAlignment === "bottom" ? parent.height - height - margin.bottom
                   : styleValues.verticalAlignment === "centre" ? (parent.height - height) / 2 : margin.top
}
