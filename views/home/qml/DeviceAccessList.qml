import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnivex.Themes
import Tarnivex.Workspace.Devices

// One column of the access menu: its title above the entries, which scroll vertically beyond 240.
ColumnLayout {
    id: list
    property string title
    property ObjectListModel checks: null

    Layout.fillWidth: true
    Layout.preferredWidth: 1
    Layout.alignment: Qt.AlignTop
    spacing: 6

    StyledText {
        font.weight: 600
        text: list.title
    }
    ScrollView {
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(entries.implicitHeight, 240)
        clip: true
        contentWidth: availableWidth
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        ColumnLayout {
            id: entries
            width: parent.width
            spacing: 0
            Repeater {
                model: list.checks
                delegate: DeviceAccessCheckRow {
                    required property AccessCheck item
                    required property int index
                    objectName: "check" + index
                    check: item
                }
            }
        }
    }
}
