import QtQuick
import QtQuick.Layouts
import Tarnivex.Themes

// The thin line between groups of the toolbar's tools.
Rectangle {
    implicitWidth: 1
    implicitHeight: 20
    Layout.leftMargin: 6
    Layout.rightMargin: 6
    Layout.alignment: Qt.AlignVCenter
    color: Theme.palette.color("SideLineBrush")
}
