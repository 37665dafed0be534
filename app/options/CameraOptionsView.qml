import QtQuick
import QtQuick.Layouts
import Tarnivex.App
import Tarnivex.Localization
import Tarnivex.Themes

// The camera card: the cameras present, and the saved one while it is unplugged.
OptionBlock {
    id: root
    required property CameraOptionsViewModel vm

    title: Tr.get("OptionsTexts.CameraTitle")
    description: Tr.get("OptionsTexts.CameraDescription")

    ColumnLayout {
        objectName: "cameraBlock"
        Layout.fillWidth: true
        visible: root.vm.canChoose
        spacing: 6
        StyledComboBox {
            objectName: "camera"
            Layout.fillWidth: true
            Accessible.name: Tr.get("OptionsTexts.CameraTitle")
            model: root.vm.choices
            currentIndex: root.vm.selectedIndex
            onActivated: index => root.vm.selectedIndex = index
        }
        StyledText {
            objectName: "cameraWarning"
            classes: "small"
            color: Theme.palette.color("WarningBrush")
            visible: root.vm.hasWarning
            Layout.fillWidth: true
            text: root.vm.warning
            wrapMode: Text.Wrap
        }
    }
    StyledText {
        objectName: "noCamera"
        classes: "secondary"
        visible: !root.vm.canChoose
        Layout.fillWidth: true
        text: Tr.get("OptionsTexts.CameraNotOnMac")
        wrapMode: Text.Wrap
    }
}
