import QtQuick

// The face of a styled border or button: background, rounded corners and a border whose four sides
// may differ in thickness (a rule on one side only draws that side).
Item {
    id: face

    property color color: "transparent"
    property color borderColor: "transparent"
    property real radius: 0
    property var thickness: ({ left: 0, top: 0, right: 0, bottom: 0 })
    readonly property bool uniform: thickness.left === thickness.top && thickness.left === thickness.right
                                    && thickness.left === thickness.bottom

    Rectangle {
        anchors.fill: parent
        radius: face.radius
        color: face.color
        border.width: face.uniform ? face.thickness.left : 0
        border.color: face.borderColor
    }
    Rectangle {
        visible: !face.uniform && face.thickness.left > 0
        width: face.thickness.left
        height: parent.height
        color: face.borderColor
    }
    Rectangle {
        visible: !face.uniform && face.thickness.top > 0
        width: parent.width
        height: face.thickness.top
        color: face.borderColor
    }
    Rectangle {
        visible: !face.uniform && face.thickness.right > 0
        x: parent.width - width
        width: face.thickness.right
        height: parent.height
        color: face.borderColor
    }
    Rectangle {
        visible: !face.uniform && face.thickness.bottom > 0
        y: parent.height - height
        width: parent.width
        height: face.thickness.bottom
        color: face.borderColor
    }
}
