import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnivex.Themes
import Tarnivex.Workspace.Devices

// A card of check lines (computers, technicians, groups or accounts): each a check box bound both ways to
// its item, with the item's label and, when it has one, its detail below it. Scrolls vertically only.
StyledBorder {
    id: card
    property ObjectListModel checks: null

    classes: "card"

    ScrollView {
        clip: true
        implicitHeight: Math.min(lines.implicitHeight, 400)
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        ColumnLayout {
            id: lines
            width: card.width - card.horizontalChrome
            spacing: 0
            Repeater {
                model: card.checks
                delegate: StyledCheckBox {
                    id: line
                    required property AccessCheck item
                    required property int index
                    objectName: "check" + index
                    Layout.fillWidth: true
                    Layout.topMargin: 2
                    Layout.bottomMargin: 2
                    // The text places the box at the line's start (a check box without one centres it)
                    // and names the line for assistive tools; the lines below draw it.
                    text: line.item.label
                    checked: line.item.isChecked
                    onToggled: line.item.isChecked = checked
                    contentItem: ColumnLayout {
                        spacing: 0
                        StyledText {
                            Layout.fillWidth: true
                            leftPadding: line.labelInset
                            text: line.item.label
                            elide: Text.ElideRight
                        }
                        StyledText {
                            Layout.fillWidth: true
                            leftPadding: line.labelInset
                            visible: line.item.hasDetail
                            classes: "secondary small"
                            text: line.item.detail
                            elide: Text.ElideRight
                        }
                    }
                }
            }
        }
    }
}
