import QtQuick
import QtQuick.Templates as T
import Tarnivex.Themes

// A menu entry: MenuFlyoutItemBackgroundPointerOver under the pointer, ...Pressed while pressed.
T.MenuItem {
    id: control

    readonly property var themePalette: Theme.palette

    hoverEnabled: true
    implicitWidth: Math.max(160, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: 30
    leftPadding: 10
    rightPadding: 10

    contentItem: StyledText {
        text: control.text
        color: control.enabled ? control.themePalette.color("TextBrush")
                               : control.themePalette.color("ButtonForegroundDisabled")
    }

    background: Rectangle {
        radius: control.themePalette.number("ControlCornerRadius")
        color: control.down ? control.themePalette.color("MenuFlyoutItemBackgroundPressed")
               : control.hovered || control.highlighted ? control.themePalette.color("MenuFlyoutItemBackgroundPointerOver")
               : "transparent"
    }
}
