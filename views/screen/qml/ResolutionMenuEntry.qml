import QtQuick
import Tarnivex.Themes
import Tarnivex.Views

// One entry of the resolution menu: a mode of the screen (a radio item of its screen's group), the
// separator, "match my window" or the original resolution, from a row of the view's entries.
ScreenMenuItem {
    id: entry

    required property string kind
    required property string label
    required property bool current
    required property bool allowed
    required property string hint
    required property int screen
    required property int modeWidth
    required property int modeHeight
    required property ScreenViewerView view

    objectName: kind === "mode" ? "Resolution " + label : "Resolution" + kind
    enabled: kind !== "separator" && allowed
    // The separator is a thin line between the modes and the two other entries.
    implicitHeight: kind === "separator" ? 9 : 30
    Rectangle {
        visible: entry.kind === "separator"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        height: 1
        color: Theme.palette.color("MenuFlyoutPresenterBorderBrush")
    }
    checkable: kind === "mode"
    checked: kind === "mode" && current
    text: label
    tip: hint
    onTriggered: {
        checked = Qt.binding(() => entry.kind === "mode" && entry.current)
        view.chooseResolution(screen, kind, modeWidth, modeHeight)
    }
}
