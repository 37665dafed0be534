import QtQuick
import QtQuick.Layouts
import Tarnivex.App
import Tarnivex.Localization
import Tarnivex.Themes

// A title and a text: the invalid-configuration and update pages.
Item {
    id: root
    property MessageViewModel vm

    Card {
        cardWidth: 480
        RowLayout {
            Layout.fillWidth: true
            spacing: 14
            StyledBorder {
                classes: "tile"
                Layout.alignment: Qt.AlignTop
                LineIcon {
                    kind: "alerte"
                    size: 18
                    implicitWidth: 18
                    implicitHeight: 18
                    foreground: title.color
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                StyledText {
                    id: title
                    objectName: "title"
                    classes: "heading"
                    Layout.fillWidth: true
                    text: root.vm ? root.vm.title : ""
                    font.pixelSize: Theme.palette.number("FontSize18")
                    wrapMode: Text.Wrap
                }
                StyledText {
                    objectName: "message"
                    Layout.fillWidth: true
                    text: root.vm ? root.vm.message : ""
                    color: Theme.palette.color("Text2Brush")
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
