import QtQuick
import QtQuick.Layouts
import Tarnivex.Themes

// One block of the options section: a heading, its description, then the block's own controls.
ColumnLayout {
    id: block
    property string title
    property string description
    default property alias content: body.data

    spacing: 8

    StyledText {
        classes: "heading"
        Layout.fillWidth: true
        text: block.title
        wrapMode: Text.Wrap
    }
    StyledText {
        classes: "secondary"
        Layout.fillWidth: true
        visible: block.description.length > 0
        text: block.description
        wrapMode: Text.Wrap
    }
    ColumnLayout {
        id: body
        Layout.fillWidth: true
        spacing: 8
    }
}
