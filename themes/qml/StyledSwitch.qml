import QtQuick
import QtQuick.Templates as T
import Tarnivex.Themes

// An on/off switch drawn from the palette in every theme: off, a FieldBrush track with a MutedTextBrush
// border and knob; on, a PrimaryBrush track with an OnPrimaryBrush knob at its right end.
T.Switch {
    id: control

    readonly property var themePalette: Theme.palette

    hoverEnabled: true
    spacing: 10
    padding: 0
    implicitWidth: implicitIndicatorWidth + spacing + implicitContentWidth
    implicitHeight: Math.max(implicitIndicatorHeight, implicitContentHeight)

    indicator: Rectangle {
        objectName: "switchTrack"
        x: 0
        y: (control.height - height) / 2
        implicitWidth: 40
        implicitHeight: 20
        radius: height / 2
        opacity: control.enabled ? 1 : 0.5
        color: control.checked ? (control.hovered ? control.themePalette.color("PrimaryHoverBrush")
                                                  : control.themePalette.color("PrimaryBrush"))
                               : control.themePalette.color("FieldBrush")
        border.width: control.checked ? 0 : 1
        border.color: control.hovered || control.activeFocus ? control.themePalette.color("TextBrush")
                                                             : control.themePalette.color("MutedTextBrush")
        Rectangle {
            width: 12
            height: 12
            radius: 6
            y: (parent.height - height) / 2
            x: control.checked ? parent.width - width - 4 : 4
            color: control.checked ? control.themePalette.color("OnPrimaryBrush")
                                   : control.themePalette.color("MutedTextBrush")
        }
    }

    contentItem: StyledText {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        verticalAlignment: Text.AlignVCenter
        opacity: control.enabled ? 1 : 0.6
    }

    FocusRing {
        controlRadius: 10
    }
}
