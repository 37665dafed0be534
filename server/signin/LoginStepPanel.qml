import QtQuick
import QtQuick.Layouts
import Tarnivex.SignIn

// The panel of one step of the sign-in page, made for one model while that model shows the step.
ColumnLayout {
    required property LoginViewModel vm
    // The step it shows (LoginStep).
    required property int step
    // The panel's input boxes by the model's field numbers (LoginField); a field of another step has none.
    property var boxes: ({})

    spacing: 10
}
