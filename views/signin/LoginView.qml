import QtQuick
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.SignIn
import Tarnivex.Themes

// The sign-in page: the branded side and the form of the model's current step. It only lays out and
// binds; the model decides the step, the offers, the messages and what each command does. Enter submits
// through the submit command, and only while that command can run.
Item {
    id: root
    property LoginViewModel vm
    readonly property var palette: Theme.palette
    // The form made for the model, once it is shown.
    readonly property LoginForm shownForm: formLoader.item as LoginForm

    implicitWidth: 1200
    implicitHeight: 760

    // Shows the form made for this model; none without a model.
    function showForm() {
        if (!root.vm) {
            formLoader.source = ""
            return
        }
        if (root.shownForm && root.shownForm.vm === root.vm)
            return
        formLoader.setSource(Qt.resolvedUrl("LoginForm.qml"), { "vm": root.vm })
    }
    // The focus moves after the pending bindings, layout and input of this turn, onto the box of the
    // panel that is shown by then; a field of another step, or a box hidden by then, leaves the focus
    // where it is.
    function requestFocus(field) {
        const box = root.shownForm ? root.shownForm.boxOf(field) : null
        if (!box)
            return
        // Qt.callLater is a function of the global Qt object, which the linter of Qt 6.4 cannot tell from a
        // plain property.
        // qmllint disable type
        Qt.callLater(root.applyFocus, box)
        // qmllint enable type
    }
    function applyFocus(box) {
        if (!box.visible || !box.enabled)
            return
        box.forceActiveFocus(Qt.OtherFocusReason)
        box.selectAll()
    }
    function submit() {
        if (root.vm && root.vm.submitCommand.canExecute)
            root.vm.submitCommand.execute()
    }

    onVmChanged: {
        showForm()
        if (root.vm && root.Window.window)
            requestFocus(root.vm.initialFocus)
    }
    // A model given at creation (as the main window's page template does) changes nothing afterwards: the
    // first focus is asked for here.
    Component.onCompleted: {
        showForm()
        if (root.vm && root.Window.window)
            requestFocus(root.vm.initialFocus)
    }
    Window.onWindowChanged: {
        if (root.vm && root.Window.window)
            requestFocus(root.vm.initialFocus)
    }
    Connections {
        target: root.vm
        function onFocusRequested(field) {
            root.requestFocus(field)
        }
    }

    Keys.onReturnPressed: root.submit()
    Keys.onEnterPressed: root.submit()

    RowLayout {
        anchors.fill: parent
        spacing: 0

        LoginHero {
            objectName: "hero"
            Layout.fillHeight: true
            Layout.fillWidth: true
            Layout.preferredWidth: 105
        }

        Rectangle {
            Layout.fillHeight: true
            Layout.fillWidth: true
            Layout.preferredWidth: 100
            color: root.palette.color("PageBrush")

            Flickable {
                id: scroller
                anchors.fill: parent
                clip: true
                flickableDirection: Flickable.VerticalFlick
                contentWidth: width
                contentHeight: Math.max(height, form.implicitHeight + 80)
                boundsBehavior: Flickable.StopAtBounds

                ColumnLayout {
                    id: form
                    objectName: "form"
                    width: 380
                    x: Math.max(32, (scroller.width - width) / 2)
                    // Centred as it stands with an error line of one line, whose room is kept: a longer
                    // message opens below the fields instead of pushing them up.
                    y: Math.max(40, (scroller.contentHeight - implicitHeight
                                     + (root.shownForm ? root.shownForm.errorRoom : 0)) / 2)
                    spacing: 20

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        StyledText {
                            classes: "title"
                            Layout.fillWidth: true
                            text: Tr.get("LoginTexts.Title")
                        }
                        StyledText {
                            classes: "secondary"
                            Layout.fillWidth: true
                            font.pixelSize: root.palette.number("FontSize15")
                            wrapMode: Text.Wrap
                            text: Tr.get("LoginTexts.Subtitle")
                        }
                    }

                    Loader {
                        id: formLoader
                        objectName: "formLoader"
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }
}
