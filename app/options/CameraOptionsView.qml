import QtQuick
import QtQuick.Layouts
import Tarnivex.App
import Tarnivex.Localization
import Tarnivex.Themes

// The camera block: the cameras present, and the stored one while it is unplugged.
OptionBlock {
    id: root
    required property CameraOptionsViewModel vm

    title: Tr.get("OptionsTexts.CameraTitle")
    description: Tr.get("OptionsTexts.CameraDescription")

    ColumnLayout {
        visible: root.vm.canChoose
        spacing: 6
        StyledComboBox {
            objectName: "camera"
            model: root.vm.choices
            currentIndex: root.vm.selectedIndex
            onActivated: index => root.vm.selectedIndex = index
        }
        StyledText {
            objectName: "cameraWarning"
            classes: "error small"
            visible: root.vm.hasWarning
            Layout.fillWidth: true
            text: root.vm.warning
            wrapMode: Text.Wrap
        }
    }
    StyledText {
        classes: "secondary"
        visible: !root.vm.canChoose
        Layout.fillWidth: true
        text: Tr.get("OptionsTexts.CameraNotOnMac")
        wrapMode: Text.Wrap
    }
}
