import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarnivex.App

// A title and a text: the invalid-configuration and update pages.
Item {
    id: root
    property MessageViewModel vm

    Card {
        cardWidth: 480
        RowLayout {
            Layout.fillWidth: true
            spacing: 14
            Label {
                Layout.alignment: Qt.AlignTop
                text: "⚠"
                font.pixelSize: 22
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Label {
                    objectName: "title"
                    Layout.fillWidth: true
                    text: root.vm ? root.vm.title : ""
                    font.pixelSize: 18
                    font.weight: 600
                    wrapMode: Text.Wrap
                }
                Label {
                    objectName: "message"
                    Layout.fillWidth: true
                    text: root.vm ? root.vm.message : ""
                    color: "#5a6478"
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
