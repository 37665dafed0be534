import QtQuick
import QtQuick.Layouts
import Tarnivex.Core
import Tarnivex.Localization
import Tarnivex.Themes

// A microphone or camera switch of the chat panel: checked one way from the device's state, its tip
// shown even while it cannot be used.
Item {
    id: toggle

    property Command command: null
    property bool on: false
    property string tip: ""
    property string icon: ""
    property string label: ""

    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight

    StyledToggleButton {
        id: button
        objectName: toggle.objectName + "Button"
        classes: "small"
        anchors.fill: parent
        enabled: toggle.command !== null && toggle.command.canExecute
        checked: toggle.on
        // The state comes from the chat, never from the click.
        onClicked: {
            button.checked = Qt.binding(() => toggle.on)
            toggle.command.execute()
        }
        contentItem: ChatButtonLabel {
            icon: toggle.icon
            text: toggle.label
        }
    }
    StyledToolTipArea { text: toggle.tip }
}
