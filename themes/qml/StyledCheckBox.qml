import QtQuick
import QtQuick.Templates as T
import Tarnivex.Themes

// A check box drawn from the palette in every theme: unchecked a box in FieldBrush with a MutedTextBrush
// border (TextBrush under the pointer), checked a PrimaryBrush box with an OnPrimaryBrush mark, so that the
// two states never read alike in a dark or high-contrast theme. Its label wraps; a use may give its own
// `contentItem`, which then starts at `labelInset`.
T.CheckBox {
    id: box

    readonly property var themePalette: Theme.palette
    readonly property real labelInset: indicator.width + spacing

    hoverEnabled: true
    spacing: 8
    padding: 0
    implicitWidth: implicitIndicatorWidth + spacing + implicitContentWidth
    implicitHeight: Math.max(implicitIndicatorHeight, implicitContentHeight)

    indicator: Rectangle {
        objectName: "checkIndicator"
        x: 0
        y: (box.height - height) / 2
        implicitWidth: 18
        implicitHeight: 18
        radius: 4
        opacity: box.enabled ? 1 : 0.5
        color: box.checked ? (box.down ? box.themePalette.color("PrimaryPressedBrush")
                              : box.hovered ? box.themePalette.color("PrimaryHoverBrush")
                              : box.themePalette.color("PrimaryBrush"))
                           : box.themePalette.color("FieldBrush")
        border.width: box.checked ? 0 : 1
        border.color: box.hovered || box.activeFocus ? box.themePalette.color("TextBrush")
                                                     : box.themePalette.color("MutedTextBrush")
        // A check mark of two strokes.
        Rectangle {
            x: 3.5; y: 8.7; width: 4.2; height: 2; radius: 1
            rotation: 45; transformOrigin: Item.Left
            visible: box.checked
            color: box.themePalette.color("OnPrimaryBrush")
            antialiasing: true
        }
        Rectangle {
            x: 6.5; y: 11.7; width: 9.8; height: 2; radius: 1
            rotation: -52; transformOrigin: Item.Left
            visible: box.checked
            color: box.themePalette.color("OnPrimaryBrush")
            antialiasing: true
        }
    }

    contentItem: StyledText {
        leftPadding: box.labelInset
        text: box.text
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
        opacity: box.enabled ? 1 : 0.6
    }

    FocusRing {
        controlRadius: 4
    }
}
