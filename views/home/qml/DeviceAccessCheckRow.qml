import QtQuick
import QtQuick.Layouts
import Tarnivex.Themes
import Tarnivex.Workspace.Devices

// One entry of the access menu's two lists (a group or an account): a check box bound both ways to the
// entry, its label and, when it has one, its detail below.
StyledCheckBox {
    id: line
    required property AccessCheck check

    Layout.fillWidth: true
    Layout.topMargin: 1
    Layout.bottomMargin: 1
    text: line.check.label
    checked: line.check.isChecked
    onToggled: line.check.isChecked = checked
    contentItem: ColumnLayout {
        spacing: 0
        StyledText {
            Layout.fillWidth: true
            leftPadding: line.labelInset
            text: line.check.label
            elide: Text.ElideRight
        }
        StyledText {
            Layout.fillWidth: true
            leftPadding: line.labelInset
            visible: line.check.hasDetail
            classes: "secondary small"
            text: line.check.detail
            elide: Text.ElideRight
        }
    }
}
