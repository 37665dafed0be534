import QtQuick
import QtQuick.Layouts
import Tarnivex.SignIn

// The panel of one step of the sign-in page, made for one model while that model shows the step.
ColumnLayout {
    required property LoginViewModel vm
    // The step it shows (LoginSteps.Step).
    required property int step
    // The panel's input boxes keyed by the model's fields (LoginFields.Field); a field of another step has none.
    property var boxes: ({})

    spacing: 10
}
