import QtQuick
import QtQuick.Layouts
import Tarnivex.App
import Tarnivex.Localization
import Tarnivex.Themes

// The customers' screens card: whether each support session opens in a window of its own.
OptionBlock {
    id: root
    required property ScreenOptionsViewModel vm

    title: Tr.get("OptionsTexts.ScreensTitle")
    description: Tr.get("OptionsTexts.ScreensDescription")

    OptionCheckBox {
        objectName: "windowPerSupport"
        Layout.fillWidth: true
        text: Tr.get("OptionsTexts.WindowPerSupport")
        checked: root.vm.windowPerSupport
        onToggled: root.vm.windowPerSupport = checked
    }
}
