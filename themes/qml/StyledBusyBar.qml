import QtQuick
import QtQuick.Templates as T
import Tarnivex.Themes

// An indeterminate busy bar in the palette's colours: a primary runner crossing a line-coloured track.
T.ProgressBar {
    id: bar

    readonly property var themePalette: Theme.palette

    indeterminate: true
    implicitHeight: 4
    implicitWidth: 120
    background: Rectangle {
        radius: 2
        color: bar.themePalette.color("LineBrush")
    }
    contentItem: Item {
        clip: true
        Rectangle {
            width: parent.width / 3
            height: parent.height
            radius: 2
            color: bar.themePalette.color("PrimaryBrush")
            NumberAnimation on x {
                running: bar.visible
                loops: Animation.Infinite
                // The runner's own width: the control sizes its content item to its available width.
                from: -bar.availableWidth / 3
                to: bar.width
                duration: 1200
            }
        }
    }
}
