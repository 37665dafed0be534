import QtQuick
import Tarnivex.Themes
import Tarnivex.Views

// One entry of the resolution menu: a mode of the screen (a radio item of its screen's group), the
// separator, "match my window" or the original resolution. `modelData` is one of the view's entries.
ScreenMenuItem {
    id: entry

    required property var modelData
    required property ScreenViewerView view
    readonly property string kind: modelData.kind

    objectName: kind === "mode" ? "Resolution " + modelData.text : "Resolution" + kind
    enabled: kind !== "separator" && modelData.enabled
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
    checked: kind === "mode" && modelData.checked
    text: kind !== "separator" ? modelData.text : ""
    tip: kind !== "separator" ? modelData.tip : ""
    onTriggered: {
        checked = Qt.binding(() => entry.kind === "mode" && entry.modelData.checked)
        view.chooseResolution(modelData.screen, kind, modelData.width, modelData.height)
    }
}
