import QtQuick
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes

// One block of a support request's actions menu: a header line (icon and title), a wrapping hint, the
// block's own lines, and a separator that closes it. The block shows only under its condition (`visible`).
ColumnLayout {
    id: block
    property string icon
    property string title
    property string hint
    property bool hintShown: true
    // The block's own lines, between the hint and the separator.
    default property alias content: lines.data

    Layout.fillWidth: true
    spacing: 8

    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        LineIcon {
            kind: block.icon
            size: 18
            implicitWidth: 18
            implicitHeight: 18
            foreground: Theme.palette.color("PrimaryBrush")
            Layout.alignment: Qt.AlignVCenter
        }
        StyledText {
            objectName: "blockTitle"
            classes: "heading"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: block.title
            wrapMode: Text.Wrap
        }
    }
    StyledText {
        classes: "secondary small"
        Layout.fillWidth: true
        visible: block.hintShown && block.hint.length > 0
        text: block.hint
        wrapMode: Text.Wrap
    }
    ColumnLayout {
        id: lines
        Layout.fillWidth: true
        spacing: 8
        visible: children.length > 0
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.topMargin: 4
        Layout.bottomMargin: 4
        implicitHeight: 1
        color: Theme.palette.color("LineBrush")
    }
}
