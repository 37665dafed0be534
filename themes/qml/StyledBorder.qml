import QtQuick
import QtQuick.Layouts
import Tarnivex.Themes

// A decorator of the style sheet around one child: background, a border of per-side thickness with
// rounded corners, and padding. `classes` takes "card", "section", "row", "alert", "badge", "tile" and
// the rest. The child fills the padded area unless it centres itself.
Item {
    id: root

    property string classes: ""
    default property alias content: holder.data
    readonly property var styleValues: Style.values
    // Leaves out the top side of the sheet's border (the first row of a list right under a header's line).
    property bool withoutTop: false
    // The face, for a test or a view that names it.
    property alias face: face
    readonly property var sheetThickness: styleValues.borderThickness ?? ({ left: 0, top: 0, right: 0, bottom: 0 })
    readonly property var thickness: withoutTop ? ({ left: sheetThickness.left, top: 0, right: sheetThickness.right,
                                                     bottom: sheetThickness.bottom })
                                                : sheetThickness
    readonly property var padding: styleValues.padding ?? ({ left: 0, top: 0, right: 0, bottom: 0 })
    readonly property var margin: styleValues.margin ?? ({ left: 0, top: 0, right: 0, bottom: 0 })
    readonly property real radius: styleValues.cornerRadius ?? 0
    readonly property Item body: holder.children.length > 0 ? holder.children[0] : null
    readonly property real horizontalChrome: thickness.left + thickness.right + padding.left + padding.right
    readonly property real verticalChrome: thickness.top + thickness.bottom + padding.top + padding.bottom

    Style.kind: "border"
    Style.classes: root.classes
    Style.pointerOver: hover.hovered

    visible: styleValues.visible ?? true
    implicitWidth: styleValues.width ?? Math.max(styleValues.minimumWidth ?? 0,
                                                 (body ? body.implicitWidth : 0) + horizontalChrome)
    implicitHeight: styleValues.height ?? Math.max(styleValues.minimumHeight ?? 0,
                                                   (body ? body.implicitHeight : 0) + verticalChrome)
    Layout.alignment: Style.alignment
    Layout.leftMargin: margin.left
    Layout.topMargin: margin.top
    Layout.rightMargin: margin.right
    Layout.bottomMargin: margin.bottom
    Layout.fillWidth: styleValues.horizontalAlignment === "stretch"

    StyledFace {
        id: face
        anchors.fill: parent
        radius: root.radius
        color: root.Style.faceBackground
        borderColor: root.Style.faceBorder
        thickness: root.thickness
    }

    HoverHandler {
        id: hover
    }

    Item {
        id: holder
        x: root.thickness.left + root.padding.left
        y: root.thickness.top + root.padding.top
        width: Math.max(0, root.width - root.horizontalChrome)
        height: Math.max(0, root.height - root.verticalChrome)
        onChildrenChanged: {
            const child = children.length > 0 ? children[0] : null
            if (child && !child.anchors.centerIn)
                child.anchors.fill = holder
        }
    }
}
