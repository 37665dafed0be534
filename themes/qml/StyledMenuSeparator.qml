import QtQuick
import QtQuick.Templates as T
import Tarnivex.Themes

// A rule between two groups of a StyledMenu, in the palette's LineBrush; a hidden one takes no room.
T.MenuSeparator {
    id: control

    readonly property var themePalette: Theme.palette

    height: visible ? implicitHeight : 0
    implicitWidth: 40
    implicitHeight: 9
    topPadding: 4
    bottomPadding: 4
    leftPadding: 4
    rightPadding: 4
    contentItem: Rectangle {
        implicitHeight: 1
        color: control.themePalette.color("LineBrush")
    }
}
