import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tarnivex.Themes

// A check box in the palette's colours.
T.CheckBox {
    id: box
    readonly property var themePalette: Theme.palette

    spacing: 8
    padding: 0
    implicitWidth: implicitIndicatorWidth + spacing + implicitContentWidth
    implicitHeight: Math.max(implicitIndicatorHeight, implicitContentHeight)

    indicator: Rectangle {
        x: 0
        y: (box.height - height) / 2
        implicitWidth: 18
        implicitHeight: 18
        radius: 4
        color: box.checked ? box.themePalette.color("PrimaryBrush") : box.themePalette.color("SurfaceBrush")
        border.width: box.checked ? 0 : 1
        border.color: box.activeFocus ? box.themePalette.color("PrimaryBrush") : box.themePalette.color("LineStrongBrush")
        Text {
            anchors.centerIn: parent
            visible: box.checked
            text: "\u2713"
            color: box.themePalette.color("OnPrimaryBrush")
            font.pixelSize: 13
        }
    }
    contentItem: StyledText {
        leftPadding: box.indicator.width + box.spacing
        text: box.text
        wrapMode: Text.Wrap
    }

    FocusRing {
        controlRadius: 4
    }
}
