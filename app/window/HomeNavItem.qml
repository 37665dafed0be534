import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes

// One item of the home page's side menu: its icon (with the count pip in the collapsed menu), its label
// and, in the expanded menu, its badge or warning sign. The label is its tooltip while the menu is
// collapsed.
StyledButton {
    id: item
    property string glyph
    property string label
    property bool selected: false
    property bool collapsed: false
    property string badge
    property string pip
    property bool warning: false

    classes: selected ? "nav selected" : "nav"
    Layout.fillWidth: true
    leftPadding: collapsed ? 11 : facePadding.left
    rightPadding: collapsed ? 11 : facePadding.right
    topPadding: collapsed ? 9 : facePadding.top
    bottomPadding: collapsed ? 9 : facePadding.bottom
    StyledToolTipArea { text: item.label; shown: item.collapsed }
    Accessible.name: label

    contentItem: RowLayout {
        spacing: 0
        // The glyph, with the count pip over its lower right corner in the collapsed menu.
        Item {
            objectName: "navGlyph"
            Layout.rightMargin: item.collapsed ? 0 : 10
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: 18
            implicitHeight: 18
            LineIcon {
                anchors.fill: parent
                kind: item.glyph
                size: 18
                foreground: item.Style.foreground
            }
            // Set off from the icon by a ring in the menu's own colour; round at one or two digits, a pill
            // when wider.
            Rectangle {
                objectName: "pip"
                visible: item.collapsed && item.pip.length > 0
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.rightMargin: -12
                anchors.bottomMargin: -8
                // Its text and a padding of 3 on either side inside the ring.
                width: Math.max(18, children[0].implicitWidth + 2 * (3 + border.width))
                height: 18
                radius: height / 2
                color: Theme.palette.color("PrimaryBrush")
                border.width: 2
                border.color: Theme.palette.color("SideBrush")
                StyledText {
                    objectName: "pipText"
                    anchors.centerIn: parent
                    font.pixelSize: Theme.palette.number("FontSize9_5")
                    font.weight: Font.Bold
                    color: Theme.palette.color("OnPrimaryBrush")
                    text: item.pip
                }
            }
        }
        StyledText {
            objectName: "navLabel"
            visible: !item.collapsed
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: item.label
            elide: Text.ElideRight
        }
        StyledBorder {
            objectName: "badge"
            classes: "count"
            visible: !item.collapsed && item.badge.length > 0
            Layout.leftMargin: 8
            StyledText { objectName: "badgeText"; text: item.badge }
        }
        LineIcon {
            objectName: "networkWarning"
            visible: !item.collapsed && item.warning
            Layout.leftMargin: 8
            Layout.alignment: Qt.AlignVCenter
            kind: "alerte"
            size: 16
            implicitWidth: 16
            implicitHeight: 16
            foreground: Theme.palette.color("WarningBrush")
        }
    }
}
