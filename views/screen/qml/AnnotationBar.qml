import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes
import Tarnivex.Views

// The floating bar of annotation mode, centred at the bottom of the video area: the three tools, the four
// colours, undo and clear, and stop. It shows the board's tool and colour; its buttons are the board's
// commands.
Rectangle {
    id: root

    required property ScreenAnnotations annotations

    objectName: "AnnotationBar"
    Accessible.name: Tr.get("AnnotationTexts.ToolbarName")
    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 12
    radius: 12
    border.width: 1
    color: Theme.palette.color("SideBrush")
    border.color: Theme.palette.color("SideLineBrush")

    // The shadow "0 8 24 0 #66000000", drawn as a soft darker frame below the bar.
    Rectangle {
        z: -1
        anchors.fill: parent
        anchors.topMargin: 8
        anchors.bottomMargin: -8
        radius: 18
        color: "#33000000"
    }

    // A press on the bar, between its buttons or on a disabled one ends here: it never reaches the picture
    // below, where it would draw.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        cursorShape: Qt.ArrowCursor
    }

    component ToolToggle: StyledToggleButton {
        id: toggle
        required property ScreenAnnotations board
        property string glyph: ""
        property string tip: ""
        property int value: 0
        classes: "tool icon"
        leftPadding: 8
        rightPadding: 8
        topPadding: 6
        bottomPadding: 6
        checked: toggle.board ? toggle.board.tool === toggle.value : false
        Accessible.name: tip
        contentItem: ScreenToolContent { icon: toggle.glyph }
        onClicked: {
            checked = Qt.binding(() => toggle.board ? toggle.board.tool === toggle.value : false)
            toggle.board.chooseTool(toggle.value)
        }
        ScreenTipArea { text: toggle.tip }
    }

    component ColourToggle: StyledToggleButton {
        id: toggle
        required property ScreenAnnotations board
        property color swatch: "black"
        property string swatchName: ""
        property string tip: ""
        property int value: 0
        classes: "tool icon"
        leftPadding: 8
        rightPadding: 8
        topPadding: 6
        bottomPadding: 6
        checked: toggle.board ? toggle.board.color === toggle.value : false
        Accessible.name: tip
        contentItem: Item {
            implicitWidth: 16
            implicitHeight: 16
            Rectangle {
                objectName: toggle.swatchName
                anchors.fill: parent
                radius: 8
                color: toggle.swatch
                border.width: 1.5
                border.color: Theme.palette.color("SideTextBrush")
            }
        }
        onClicked: {
            checked = Qt.binding(() => toggle.board ? toggle.board.color === toggle.value : false)
            toggle.board.chooseColor(toggle.value)
        }
        ScreenTipArea { text: toggle.tip }
    }

    ThemeScope {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.topMargin: 6
        anchors.bottomMargin: 6
        requestedThemeVariant: ThemeManager.sideVariant

        RowLayout {
            id: row
            spacing: 2

            ToolToggle { board: root.annotations; objectName: "PenTool"; glyph: "crayon"; value: 0; tip: Tr.get("AnnotationTexts.Pen") }
            ToolToggle { board: root.annotations; objectName: "ArrowTool"; glyph: "fleche"; value: 1; tip: Tr.get("AnnotationTexts.Arrow") }
            ToolToggle {
                board: root.annotations
                objectName: "RectangleTool"
                glyph: "rectangle"
                value: 2
                tip: Tr.get("AnnotationTexts.Rectangle")
            }
            ScreenToolSeparator {}
            ColourToggle {
                board: root.annotations
                objectName: "RedColor"
                swatchName: "RedSwatch"
                swatch: "#FFE81E2C"
                value: 0
                tip: Tr.get("AnnotationTexts.Red")
            }
            ColourToggle {
                board: root.annotations
                objectName: "YellowColor"
                swatchName: "YellowSwatch"
                swatch: "#FFFFC400"
                value: 1
                tip: Tr.get("AnnotationTexts.Yellow")
            }
            ColourToggle {
                board: root.annotations
                objectName: "GreenColor"
                swatchName: "GreenSwatch"
                swatch: "#FF16A34A"
                value: 2
                tip: Tr.get("AnnotationTexts.Green")
            }
            ColourToggle {
                board: root.annotations
                objectName: "BlueColor"
                swatchName: "BlueSwatch"
                swatch: "#FF0066FF"
                value: 3
                tip: Tr.get("AnnotationTexts.Blue")
            }
            ScreenToolSeparator {}
            StyledButton {
                objectName: "UndoButton"
                classes: "tool icon"
                leftPadding: 8
                rightPadding: 8
                topPadding: 6
                bottomPadding: 6
                enabled: root.annotations ? root.annotations.hasStrokes : false
                Accessible.name: Tr.get("AnnotationTexts.Undo")
                contentItem: ScreenToolContent { icon: "annuler" }
                onClicked: root.annotations.undo()
                ScreenTipArea { text: Tr.get("AnnotationTexts.UndoTip") }
            }
            StyledButton {
                objectName: "ClearButton"
                classes: "tool icon"
                leftPadding: 8
                rightPadding: 8
                topPadding: 6
                bottomPadding: 6
                enabled: root.annotations ? root.annotations.hasStrokes : false
                Accessible.name: Tr.get("AnnotationTexts.Clear")
                contentItem: ScreenToolContent { icon: "effacer" }
                onClicked: root.annotations.clear()
                ScreenTipArea { text: Tr.get("AnnotationTexts.ClearTip") }
            }
            ScreenToolSeparator {}
            StyledButton {
                objectName: "StopButton"
                classes: "tool"
                Accessible.name: Tr.get("AnnotationTexts.Stop")
                contentItem: ScreenToolContent {
                    iconSize: 15
                    icon: "fermer"
                    text: Tr.get("AnnotationTexts.Stop")
                }
                onClicked: root.annotations.stop()
                ScreenTipArea { text: Tr.get("AnnotationTexts.StopTip") }
            }
        }
    }
}
