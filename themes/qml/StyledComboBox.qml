import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tarnivex.Themes

// A drop-down list with the standard control theme's combo-box and menu colours from the palette.
T.ComboBox {
    id: control

    readonly property var themePalette: Theme.palette
    readonly property var styleValues: Style.values
    readonly property string faceState: !enabled ? "Disabled" : down ? "Pressed" : hovered ? "PointerOver" : ""

    Style.kind: "combo-box"
    Style.pointerOver: control.hovered
    Style.pressed: control.down

    hoverEnabled: true
    font.family: Style.fontFamily
    font.pixelSize: Style.fontSize
    leftPadding: styleValues.padding.left
    rightPadding: styleValues.padding.right + 20
    topPadding: styleValues.padding.top
    bottomPadding: styleValues.padding.bottom
    implicitWidth: Math.max(160, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(styleValues.minimumHeight, implicitContentHeight + topPadding + bottomPadding)
    Layout.alignment: Style.alignment

    contentItem: StyledText {
        text: control.displayText
        color: control.themePalette.color(control.enabled ? "ComboBoxForeground" : "TextControlForegroundDisabled")
        elide: Text.ElideRight
    }

    indicator: StyledText {
        x: control.width - width - 10
        y: (control.height - height) / 2
        text: "\u25BE"
        color: control.themePalette.color("MutedTextBrush")
    }

    background: Rectangle {
        radius: control.styleValues.cornerRadius
        color: control.themePalette.color("ComboBoxBackground" + control.faceState)
        border.width: control.styleValues.borderThickness.left
        border.color: control.themePalette.color("ComboBoxBorderBrush" + control.faceState)
    }

    // The delegate is built by this control's own delegate model, in this file's context, so it reads the
    // control by its id. qmllint 6.4 reports every id read across a component boundary as unqualified
    // (the pragma that marks a component as bound to its file, ComponentBehavior, comes with Qt 6.5).
    // qmllint disable unqualified
    delegate: T.ItemDelegate {
        id: item
        required property var modelData
        required property int index
        width: ListView.view ? ListView.view.width : implicitWidth
        implicitHeight: 30
        leftPadding: 10
        rightPadding: 10
        hoverEnabled: true
        highlighted: control.highlightedIndex === index
        contentItem: StyledText {
            text: item.modelData
        }
        background: Rectangle {
            radius: control.styleValues.cornerRadius
            color: item.down ? control.themePalette.color("MenuFlyoutItemBackgroundPressed")
                   : item.hovered || item.highlighted ? control.themePalette.color("MenuFlyoutItemBackgroundPointerOver")
                   : "transparent"
        }
    }
    // qmllint enable unqualified

    popup: T.Popup {
        y: control.height + 2
        width: control.width
        implicitHeight: Math.min(contentItem.implicitHeight + 8, 300)
        padding: 4
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
        }
        background: Rectangle {
            radius: control.themePalette.number("OverlayCornerRadius")
            color: control.themePalette.color("ComboBoxDropDownBackground")
            border.width: 1
            border.color: control.themePalette.color("ComboBoxDropDownBorderBrush")
        }
    }

    FocusRing {
        controlRadius: control.styleValues.cornerRadius
    }
}
