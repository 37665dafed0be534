import QtQuick
import QtQuick.Layouts
import Tarnivex.Themes

// The separator line of an action menu, 2 apart from its neighbours unless the menu says otherwise.
Rectangle {
    property real gap: 2

    Layout.fillWidth: true
    Layout.topMargin: gap
    Layout.bottomMargin: gap
    implicitHeight: 1
    color: Theme.palette.color("LineBrush")
}
