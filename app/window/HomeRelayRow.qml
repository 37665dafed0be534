import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnivex.App
import Tarnivex.Themes

// One relay of the Network section: its host, its load bar (what the server says of its fill), the
// server's verdict on it, then one line per probe that this computer made of it. A rule closes the row.
Item {
    id: relay
    required property RelayItem item
    // The tip of the server's verdict, the same for every relay.
    property string serverStateTip
    readonly property var themePalette: Theme.palette

    Layout.fillWidth: true
    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight + 4 + 10 + rule.height

    ColumnLayout {
        id: column
        y: 4
        width: relay.width
        spacing: 4

        GridLayout {
            Layout.fillWidth: true
            columns: 3
            columnSpacing: 12

            StyledText {
                objectName: "relayHost"
                classes: "mono"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                font.weight: 600
                text: relay.item.host
                elide: Text.ElideRight
            }
            Rectangle {
                objectName: "loadTrack"
                Layout.alignment: Qt.AlignVCenter
                implicitWidth: 120
                implicitHeight: 6
                radius: height / 2
                color: relay.themePalette.color("LineBrush")
                clip: true
                readonly property string tip: relay.item.loadTip ?? ""
                visible: relay.item.hasLoadBar
                StyledToolTipArea { text: relay.item.loadTip ?? "" }
                Rectangle {
                    objectName: "loadFill"
                    property bool high: relay.item.isLoadHigh
                    width: relay.item.loadBarWidth
                    height: parent.height
                    radius: height / 2
                    color: relay.themePalette.color(high ? "DangerBrush" : "PrimaryBrush")
                }
            }
            StyledBorder {
                objectName: "serverState"
                classes: relay.item.isServerOnline ? "badge success" : relay.item.isServerOffline ? "badge warning" : "badge"
                readonly property string tip: relay.serverStateTip
                visible: relay.item.hasServerState
                StyledToolTipArea { text: relay.serverStateTip }
                RowLayout {
                    spacing: 6
                    // The status dot; the application's badges hide it.
                    StyledEllipse { Layout.alignment: Qt.AlignVCenter }
                    StyledText {
                        objectName: "serverStateLabel"
                        Layout.alignment: Qt.AlignVCenter
                        text: relay.item.serverLabel
                    }
                }
            }
        }

        ColumnLayout {
            objectName: "checks"
            Layout.fillWidth: true
            spacing: 0
            // The probes are a plain list of objects, a type that qmllint 6.4 cannot name.
            // qmllint disable type
            Repeater {
                model: relay.item.checks
                delegate: HomeRelayCheckRow {
                    required property var modelData
                    required property int index
                    objectName: "check" + index
                    item: modelData as RelayCheckItem
                }
            }
            // qmllint enable type
        }
    }

    Rectangle {
        id: rule
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: relay.themePalette.color("LineBrush")
    }
}
