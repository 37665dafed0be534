import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnivex.Localization
import Tarnivex.Themes
import Tarnivex.Views

// The computer information window: heading, the sections of the inventory with their rows, gauges and
// notes, and the status with the refresh, copy and close buttons. The window's object (C++) loads and copies.
StyledWindow {
    id: window

    required property ComputerInfoWindow model

    title: Tr.get("ComputerInfoTexts.Title")
    width: 600
    height: 640
    minimumWidth: 460
    minimumHeight: 400

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 22
        spacing: 12

        GridLayout {
            columns: 2
            columnSpacing: 14
            Layout.fillWidth: true
            Layout.bottomMargin: 2
            StyledBorder {
                classes: "tile"
                LineIcon { kind: "ecran"; size: 20 }
            }
            ColumnLayout {
                spacing: 4
                Layout.fillWidth: true
                StyledText {
                    objectName: "Heading"
                    classes: "heading"
                    font.pixelSize: Theme.palette.number("FontSize17")
                    text: window.model.heading
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                }
                StyledText {
                    objectName: "Subtitle"
                    classes: "secondary small"
                    wrapMode: Text.Wrap
                    text: window.model.subtitle
                    Layout.fillWidth: true
                }
            }
        }

        Flickable {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: sections.implicitHeight
            flickableDirection: Flickable.VerticalFlick
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            ColumnLayout {
                id: sections
                objectName: "Sections"
                width: scroll.width - 8
                spacing: 18

                Repeater {
                    model: window.model.sections
                    delegate: ColumnLayout {
                        id: section
                        required property var modelData
                        spacing: 8
                        Layout.fillWidth: true
                        StyledText {
                            classes: "heading"
                            text: section.modelData.title
                        }
                        Repeater {
                            model: section.modelData.entries
                            delegate: Item {
                                id: entry
                                required property var modelData
                                readonly property string kind: modelData.kind
                                objectName: "Info" + kind.charAt(0).toUpperCase() + kind.slice(1)
                                Layout.fillWidth: true
                                implicitHeight: kind === "row" ? rowGrid.implicitHeight
                                              : kind === "gauge" ? 6 : note.implicitHeight
                                // Below the value column, like the gauges of a form.
                                Layout.topMargin: kind === "gauge" ? -4 : 0
                                Layout.bottomMargin: kind === "gauge" ? 2 : 0

                                GridLayout {
                                    id: rowGrid
                                    visible: entry.kind === "row"
                                    anchors.left: parent.left
                                    anchors.right: parent.right
                                    columns: 2
                                    columnSpacing: 12
                                    StyledText {
                                        classes: "label"
                                        wrapMode: Text.Wrap
                                        text: entry.kind === "row" ? entry.modelData.label : ""
                                        Layout.preferredWidth: 170
                                        Layout.alignment: Qt.AlignTop
                                    }
                                    TextEdit {
                                        textFormat: TextEdit.PlainText
                                        readOnly: true
                                        selectByMouse: true
                                        wrapMode: TextEdit.Wrap
                                        text: entry.kind === "row" ? entry.modelData.value : ""
                                        color: Theme.palette.color("TextBrush")
                                        selectionColor: Theme.palette.color("PrimaryBrush")
                                        selectedTextColor: Theme.palette.color("OnPrimaryBrush")
                                        font.pixelSize: Theme.palette.number("FontSize13")
                                        Layout.fillWidth: true
                                    }
                                }
                                ProgressBar {
                                    objectName: "Gauge"
                                    visible: entry.kind === "gauge"
                                    readonly property bool danger: entry.kind === "gauge" && entry.modelData.danger
                                    anchors.left: parent.left
                                    anchors.right: parent.right
                                    anchors.leftMargin: 182
                                    height: 6
                                    from: 0
                                    to: 100
                                    value: entry.kind === "gauge" ? entry.modelData.percent : 0
                                    background: Rectangle {
                                        implicitHeight: 6
                                        radius: 3
                                        color: Theme.palette.color("LineBrush")
                                    }
                                    contentItem: Item {
                                        implicitHeight: 6
                                        Rectangle {
                                            width: parent.width * (entry.kind === "gauge" ? entry.modelData.percent / 100 : 0)
                                            height: parent.height
                                            radius: 3
                                            color: entry.kind === "gauge" && entry.modelData.danger
                                                   ? Theme.palette.color("DangerBrush")
                                                   : Theme.palette.color("PrimaryBrush")
                                        }
                                    }
                                }
                                StyledText {
                                    id: note
                                    visible: entry.kind === "note"
                                    anchors.left: parent.left
                                    anchors.right: parent.right
                                    wrapMode: Text.Wrap
                                    classes: entry.kind === "note" && entry.modelData.warning ? "error" : ""
                                    text: entry.kind === "note" ? entry.modelData.value : ""
                                }
                            }
                        }
                    }
                }
            }
        }

        ColumnLayout {
            spacing: 10
            Layout.fillWidth: true
            StyledText {
                objectName: "Status"
                visible: window.model.status.length > 0
                wrapMode: Text.Wrap
                classes: window.model.statusError ? "error" : ""
                text: window.model.status
                Layout.fillWidth: true
            }
            RowLayout {
                spacing: 8
                Layout.alignment: Qt.AlignRight
                StyledButton {
                    objectName: "Refresh"
                    enabled: window.model.refreshEnabled
                    text: Tr.get("ComputerInfoTexts.Refresh")
                    onClicked: window.model.refresh()
                }
                Item {
                    implicitWidth: copyButton.implicitWidth
                    implicitHeight: copyButton.implicitHeight
                    StyledButton {
                        id: copyButton
                        objectName: "Copy"
                        anchors.fill: parent
                        enabled: window.model.copyEnabled
                        text: Tr.get("ComputerInfoTexts.Copy")
                        onClicked: window.model.copy()
                    }
                    ScreenTipArea { text: Tr.get("ComputerInfoTexts.CopyTip") }
                }
                StyledButton {
                    objectName: "CloseButton"
                    classes: "accent"
                    text: Tr.get("ComputerInfoTexts.Close")
                    onClicked: window.model.close()
                }
            }
        }
    }
}
