import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tarnivex.Themes

// A push button of the style sheet; `classes` takes "accent", "small", "ghost", "chip", "status",
// "icon", "nav", "selected", "tab", "side", "tool", "info", "warning", "danger". Its face is the
// background; content defaults to the text and may be replaced through `contentItem`.
T.Button {
    id: control

    property string classes: ""
    property string styleKind: "button"
    readonly property var styleValues: Style.values
    readonly property var facePadding: styleValues.padding ?? ({ left: 0, top: 0, right: 0, bottom: 0 })
    readonly property var faceThickness: styleValues.borderThickness ?? ({ left: 0, top: 0, right: 0, bottom: 0 })

    Style.kind: control.styleKind
    Style.classes: control.classes
    Style.pointerOver: control.hovered
    Style.pressed: control.down
    Style.checked: control.checked
    Style.enabled: control.enabled

    hoverEnabled: true
    // Enter activates a focused button or link as Space does (the control handles Space itself), instead of
    // reaching the page's default action.
    Keys.onReturnPressed: control.activateByKey()
    Keys.onEnterPressed: control.activateByKey()
    font.family: Style.fontFamily
    font.pixelSize: Style.fontSize
    font.weight: Style.fontWeight
    leftPadding: facePadding.left
    rightPadding: facePadding.right
    topPadding: facePadding.top
    bottomPadding: facePadding.bottom
    implicitWidth: Math.max(styleValues.minimumWidth ?? 0, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(styleValues.minimumHeight ?? 0, implicitContentHeight + topPadding + bottomPadding)
    Layout.alignment: Style.alignment
    Layout.fillWidth: styleValues.horizontalAlignment === "stretch"

    function activateByKey() {
        if (!control.enabled)
            return
        if (control.checkable) {
            control.toggle()
            control.toggled()
        }
        control.clicked()
    }

    contentItem: StyledText {
        text: control.text
        elide: Text.ElideRight
        horizontalAlignment: control.styleValues.horizontalContentAlignment === "stretch" ? Text.AlignLeft
                                                                                          : Text.AlignHCenter
    }

    background: StyledFace {
        radius: control.styleValues.cornerRadius ?? 0
        color: control.Style.faceBackground
        borderColor: control.Style.faceBorder
        thickness: control.faceThickness
    }

    FocusRing {
        controlRadius: control.styleValues.cornerRadius ?? 0
    }

    HoverHandler {
        cursorShape: control.styleValues.cursor === "hand" ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
