import QtQuick
import QtQuick.Layouts
import Tarnivex.App
import Tarnivex.Localization
import Tarnivex.Themes

// One probe of a relay row: its result icon (in the danger colour when it failed), its kind over its
// outcome, and how long it took.
GridLayout {
    id: check
    required property RelayCheckItem item
    readonly property var themePalette: Theme.palette

    columns: 3
    columnSpacing: 12
    rowSpacing: 0
    Layout.fillWidth: true
    Layout.topMargin: 7
    Layout.bottomMargin: 7

    LineIcon {
        id: resultIcon
        objectName: "checkIcon"
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 1
        Style.kind: "icon"
        Style.classes: check.item.succeeded ? "" : "failed"
        kind: check.item.icon
        size: 16
        implicitWidth: 16
        implicitHeight: 16
        // A successful probe keeps the text's colour.
        foreground: check.item.succeeded ? resultIcon.Style.foreground : check.themePalette.color("DangerBrush")
    }
    ColumnLayout {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        spacing: 2
        StyledText {
            objectName: "checkTitle"
            Layout.fillWidth: true
            font.weight: 600
            text: check.item.title
        }
        StyledText {
            objectName: "checkMessage"
            classes: "secondary"
            Layout.fillWidth: true
            text: check.item.message
            wrapMode: Text.Wrap
        }
    }
    StyledText {
        objectName: "checkElapsed"
        classes: "secondary small mono"
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 3
        text: check.item.elapsedLabel
    }
}
