import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnivex.Files
import Tarnivex.Localization
import Tarnivex.Themes

// One pane of the commander: the computer's name and the place shown, the rows of that place with a
// multiple selection (a click selects one row, Ctrl adds or removes one, Shift a range), a message line, a
// busy bar, and instead of the rows the reason when the pane cannot be used. Backspace goes up, Enter and a
// double click open the selected row. Rows dragged onto the other pane are copied there (with Shift moved),
// onto a folder of the same pane moved into it; files dragged in from outside upload onto the customer's pane.
Item {
    id: view

    required property FilePaneViewModel pane
    property FileCommanderViewModel commander: null
    readonly property var themePalette: Theme.palette
    readonly property FileRowsModel rowsModel: view.pane.rows

    // Selects the first row when none is, and gives the list the keyboard focus.
    function focusList() {
        if (view.rowsModel.currentIndex < 0 && view.rowsModel.count > 0)
            view.rowsModel.select(0, false, false)
        entries.forceActiveFocus(Qt.TabFocusReason)
    }
    function activate() {
        if (view.commander)
            view.commander.activate(view.pane)
    }
    // The row of the list under a point of `item`, or -1.
    function rowAt(item: Item, x: real, y: real): int {
        const point = item.mapToItem(entries.contentItem, x, y)
        return entries.indexAt(point.x, point.y)
    }
    function afterLoad() {
        const row = view.rowsModel.selectNamed(view.pane.selectName)
        if (row >= 0)
            entries.positionViewAtIndex(row, ListView.Contain)
        if (view.pane.isActive && view.Window.active)
            entries.forceActiveFocus(Qt.TabFocusReason)
    }

    Connections {
        target: view.pane
        // Qt.callLater is a function of the global Qt object, which the linter of Qt 6.4 cannot tell from a
        // plain property.
        // qmllint disable type
        function onLoaded() { Qt.callLater(view.afterLoad) }
        // qmllint enable type
    }

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: view.themePalette.color("SurfaceBrush")
        border.width: 2
        border.color: view.themePalette.color(view.pane.isActive ? "PrimaryBrush" : "LineBrush")
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 2
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 10
            Layout.bottomMargin: 10
            spacing: 8

            LineIcon {
                kind: view.pane.isClient ? "ecran" : "dossier"
                size: 20
                implicitWidth: 20
                implicitHeight: 20
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                StyledText {
                    classes: "heading"
                    text: view.pane.title
                }
                StyledText {
                    objectName: "Location"
                    Layout.fillWidth: true
                    classes: "mono small"
                    color: view.themePalette.color("MutedTextBrush")
                    text: view.pane.location
                    elide: Text.ElideRight
                    ControlTip { visible: locationHover.hovered; text: view.pane.location }
                    HoverHandler { id: locationHover }
                }
            }
            StyledButton {
                id: upButton
                objectName: "UpButton"
                ControlTip { visible: upButton.hovered; text: Tr.get("FilesTexts.ParentFolder") }
                classes: "small icon"
                enabled: view.pane.hasFolder
                Accessible.name: Tr.get("FilesTexts.ParentFolder")
                contentItem: LineIcon { kind: "dossier-parent"; size: 16; implicitWidth: 16; implicitHeight: 16 }
                onClicked: view.pane.up()
            }
            StyledButton {
                id: refreshButton
                objectName: "RefreshButton"
                ControlTip { visible: refreshButton.hovered; text: Tr.get("FilesTexts.Refresh") }
                classes: "small icon"
                enabled: view.pane.isAvailable
                Accessible.name: Tr.get("FilesTexts.Refresh")
                contentItem: LineIcon { kind: "actualiser"; size: 16; implicitWidth: 16; implicitHeight: 16 }
                onClicked: view.pane.refresh()
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: entries
                objectName: "Entries"
                anchors.fill: parent
                anchors.margins: 4
                clip: true
                visible: view.pane.isAvailable
                model: view.rowsModel
                currentIndex: view.rowsModel.currentIndex
                activeFocusOnTab: true
                onActiveFocusChanged: if (activeFocus) view.activate()
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Backspace) {
                        event.accepted = true
                        view.pane.up()
                    } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                        event.accepted = true
                        view.pane.open(view.rowsModel.currentIndex)
                    } else if (event.key === Qt.Key_Down || event.key === Qt.Key_Up) {
                        event.accepted = true
                        const next = Math.max(0, Math.min(view.rowsModel.count - 1,
                            view.rowsModel.currentIndex + (event.key === Qt.Key_Down ? 1 : -1)))
                        view.rowsModel.select(next, false, (event.modifiers & Qt.ShiftModifier) !== 0)
                        entries.positionViewAtIndex(next, ListView.Contain)
                    }
                }
                // The delegate is built in this file's context and reads the view by its id. qmllint 6.4 reports every id
                // read across a component boundary as unqualified (the pragma that marks a component as bound to its file,
                // ComponentBehavior, comes with Qt 6.5).
                // qmllint disable unqualified
                delegate: Rectangle {
                    id: row
                    required property int index
                    required property string icon
                    required property string name
                    required property string sizeLabel
                    required property string modifiedLabel
                    required property bool selected
                    required property bool isParent
                    width: entries.width
                    height: 28
                    radius: 4
                    color: row.selected ? view.themePalette.color("SelectionBrush") : "#00FFFFFF"

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 6
                        anchors.rightMargin: 6
                        spacing: 12
                        LineIcon { kind: row.icon; size: 16; implicitWidth: 16; implicitHeight: 16 }
                        StyledText {
                            Layout.fillWidth: true
                            text: row.name
                            elide: Text.ElideRight
                        }
                        StyledText {
                            Layout.minimumWidth: 70
                            classes: "secondary small"
                            horizontalAlignment: Text.AlignRight
                            text: row.sizeLabel
                        }
                        StyledText {
                            Layout.minimumWidth: 120
                            classes: "secondary small"
                            text: row.modifiedLabel
                        }
                    }
                    MouseArea {
                        id: rowArea
                        // Set by a left press on an entry (never ".."): the drag it may still become.
                        property bool pending: false
                        // A press on a row of a wider selection keeps that selection for a drag; without
                        // one the release selects the row alone.
                        property bool selectOnRelease: false
                        property point pressPoint
                        anchors.fill: parent
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        // The list would take a vertical drag as a flick.
                        preventStealing: true
                        onPressed: (mouse) => {
                            view.activate()
                            entries.forceActiveFocus(Qt.MouseFocusReason)
                            rowArea.pending = false
                            rowArea.selectOnRelease = false
                            if (mouse.button !== Qt.LeftButton)
                                return
                            const control = (mouse.modifiers & Qt.ControlModifier) !== 0
                            const shift = (mouse.modifiers & Qt.ShiftModifier) !== 0
                            if (row.selected && !control && !shift)
                                rowArea.selectOnRelease = true
                            else
                                view.rowsModel.select(row.index, control, shift)
                            if (!row.isParent) {
                                rowArea.pending = true
                                rowArea.pressPoint = rowArea.mapToItem(entries, mouse.x, mouse.y)
                            }
                        }
                        onPositionChanged: (mouse) => {
                            const shift = (mouse.modifiers & Qt.ShiftModifier) !== 0
                            if (dragProxy.Drag.active) {
                                view.commander.holdShift(shift)
                                dragProxy.moveTo(rowArea, mouse.x, mouse.y)
                                return
                            }
                            if (!rowArea.pending || (mouse.buttons & Qt.LeftButton) === 0 || !view.commander)
                                return
                            const point = rowArea.mapToItem(entries, mouse.x, mouse.y)
                            if (Math.abs(point.x - rowArea.pressPoint.x) < 6 && Math.abs(point.y - rowArea.pressPoint.y) < 6)
                                return
                            rowArea.pending = false
                            rowArea.selectOnRelease = false
                            if (!view.commander.beginDrag(view.pane))
                                return
                            view.commander.holdShift(shift)
                            dragProxy.moveTo(rowArea, mouse.x, mouse.y)
                            dragProxy.Drag.active = true
                        }
                        onReleased: (mouse) => {
                            rowArea.pending = false
                            if (dragProxy.Drag.active) {
                                view.commander.holdShift((mouse.modifiers & Qt.ShiftModifier) !== 0)
                                dragProxy.Drag.drop()
                                dragProxy.Drag.active = false
                                view.commander.endDrag()
                            } else if (rowArea.selectOnRelease) {
                                view.rowsModel.select(row.index, false, false)
                            }
                            rowArea.selectOnRelease = false
                        }
                        onCanceled: {
                            rowArea.pending = false
                            rowArea.selectOnRelease = false
                            if (dragProxy.Drag.active) {
                                dragProxy.Drag.cancel()
                                view.commander.endDrag()
                            }
                        }
                        onDoubleClicked: view.pane.open(view.rowsModel.currentIndex)
                    }
                }
                // qmllint enable unqualified
                // A press on the list's empty area, below the last row too, makes the pane the active one. It lies
                // under the rows inside the list's content: behind the list itself the list would take the press.
                MouseArea {
                    objectName: "EmptyArea"
                    parent: entries.contentItem
                    z: -1
                    width: entries.width
                    height: Math.max(entries.contentHeight, entries.height)
                    onPressed: {
                        view.activate()
                        entries.forceActiveFocus(Qt.MouseFocusReason)
                    }
                    onDoubleClicked: view.pane.open(view.rowsModel.currentIndex)
                }
            }

            // Drags between the panes and files from outside the program. A drag is taken in wherever it
            // enters; what a drop does is decided where it is let go.
            DropArea {
                id: dropArea
                objectName: "DropArea"
                anchors.fill: entries
                enabled: view.pane.isAvailable && view.commander !== null
                function isPaneDrag(keys: list<string>): bool {
                    return keys.indexOf(view.commander.paneFormat) >= 0
                }
                onEntered: (drag) => {
                    if (!dropArea.isPaneDrag(drag.keys) && !(drag.hasUrls && view.commander.acceptsFiles(view.pane)))
                        drag.accepted = false
                }
                onPositionChanged: (drag) => {
                    if (!dropArea.isPaneDrag(drag.keys))
                        return
                    const action = view.commander.dragAction(view.pane, view.rowAt(dropArea, drag.x, drag.y))
                    drag.accepted = action !== Qt.IgnoreAction
                    if (drag.accepted)
                        drag.action = action
                }
                onDropped: (drop) => {
                    const row = view.rowAt(dropArea, drop.x, drop.y)
                    if (dropArea.isPaneDrag(drop.keys)) {
                        view.commander.dropDrag(view.pane, row)
                        drop.accept()
                    } else if (drop.hasUrls && view.commander.acceptsFiles(view.pane)) {
                        view.commander.dropFiles(view.pane, drop.urls, row)
                        drop.accept(Qt.CopyAction)
                    }
                }
            }

            // What a drag between the panes moves over the window: the drop areas see its point.
            Item {
                id: dragProxy
                width: 1
                height: 1
                Drag.dragType: Drag.Internal
                Drag.keys: [view.commander ? view.commander.paneFormat : ""]
                Drag.supportedActions: Qt.CopyAction | Qt.MoveAction
                Drag.proposedAction: Qt.CopyAction
                function moveTo(item: Item, x: real, y: real) {
                    const point = item.mapToItem(dragProxy.parent, x, y)
                    dragProxy.x = point.x
                    dragProxy.y = point.y
                }
            }

            ColumnLayout {
                objectName: "UnavailableNotice"
                anchors.centerIn: parent
                width: Math.min(320, parent.width - 48)
                spacing: 12
                visible: !view.pane.isAvailable
                StyledBorder {
                    objectName: "UnavailableTile"
                    Layout.alignment: Qt.AlignHCenter
                    classes: "tile"
                    LineIcon { anchors.centerIn: parent; kind: "dossier"; implicitWidth: 18; implicitHeight: 18 }
                }
                StyledText {
                    objectName: "UnavailableReason"
                    Layout.fillWidth: true
                    classes: "secondary"
                    text: view.pane.unavailableReason
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
            }
        }

        StyledBusyBar {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            indeterminate: true
            visible: view.pane.isBusy
        }
        StyledText {
            objectName: "Message"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 6
            Layout.bottomMargin: 10
            classes: view.pane.isMessageError ? "small error" : "small"
            text: view.pane.message
            visible: view.pane.hasMessage
            wrapMode: Text.Wrap
        }
    }
}
