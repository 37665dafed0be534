import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tarnivex.Themes

// A text box with the standard control theme's text-control colours from the palette, at least
// TextControlThemeMinHeight high, and its placeholder text as a watermark while it is empty.
T.TextField {
    id: control

    // The watermark, for a box that shows it in its own way.
    property alias watermark: watermark

    readonly property var themePalette: Theme.palette
    readonly property var styleValues: Style.values
    readonly property string faceState: !enabled ? "Disabled" : activeFocus ? "Focused" : hovered ? "PointerOver" : ""
    readonly property real borderWidth: themePalette.number(activeFocus ? "TextControlBorderThemeThicknessFocused"
                                                                   : "TextControlBorderThemeThickness")

    Style.kind: "text-box"
    Style.pointerOver: control.hovered

    hoverEnabled: true
    font.family: Style.fontFamily
    font.pixelSize: Style.fontSize
    leftPadding: styleValues.padding.left + borderWidth
    rightPadding: styleValues.padding.right + borderWidth
    topPadding: styleValues.padding.top + borderWidth
    bottomPadding: styleValues.padding.bottom + borderWidth
    implicitWidth: Math.max(160, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(styleValues.minimumHeight, contentHeight + topPadding + bottomPadding)
    verticalAlignment: TextInput.AlignVCenter
    color: themePalette.color("TextControlForeground" + faceState)
    placeholderTextColor: themePalette.color("TextControlPlaceholderForeground" + (faceState === "Disabled" ? "" : faceState))
    selectionColor: themePalette.color("PrimaryBrush")
    selectedTextColor: themePalette.color("OnPrimaryBrush")
    Layout.alignment: Style.alignment

    background: Rectangle {
        radius: control.styleValues.cornerRadius
        color: control.themePalette.color("TextControlBackground" + control.faceState)
        border.width: control.borderWidth
        border.color: control.themePalette.color("TextControlBorderBrush" + control.faceState)
    }

    Text {
        textFormat: Text.PlainText
        id: watermark
        x: control.leftPadding
        y: control.topPadding
        width: control.width - control.leftPadding - control.rightPadding
        height: control.height - control.topPadding - control.bottomPadding
        visible: control.length === 0 && control.preeditText.length === 0 && control.placeholderText.length > 0
        text: control.placeholderText
        color: control.placeholderTextColor
        font: control.font
        elide: Text.ElideRight
        horizontalAlignment: control.horizontalAlignment
        verticalAlignment: control.verticalAlignment
    }
}
