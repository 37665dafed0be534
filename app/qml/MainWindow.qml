import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import Tarnivex.App

// The console's one main window: the notice bar above the current page, whose view is chosen by the
// page model's type.
ApplicationWindow {
    id: window
    required property MainWindowViewModel vm

    title: "Kestova"
    width: 1200
    height: 760
    minimumWidth: 980
    minimumHeight: 600
    color: "#f4f6fa"
    visible: false

    readonly property var pageViews: ({
        "Tarnivex::App::ConnectingViewModel": connectingView,
        "Tarnivex::App::LoginPlaceholderViewModel": loginPlaceholderView,
        "Tarnivex::App::HomeViewModel": homePlaceholderView,
        "Tarnivex::App::MessageViewModel": messageView
    })

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "noticeBar"
            Layout.fillWidth: true
            visible: window.vm.hasNotice
            implicitHeight: noticeRow.implicitHeight + 20
            color: "#fff4d6"
            border.color: "#e8c66a"

            RowLayout {
                id: noticeRow
                anchors.fill: parent
                anchors.margins: 10
                spacing: 10
                Label {
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 1
                    text: "⚠"
                    font.pixelSize: 18
                }
                Label {
                    objectName: "noticeText"
                    Layout.fillWidth: true
                    text: window.vm.notice
                    wrapMode: Text.Wrap
                    font.weight: 500
                }
            }
        }

        Loader {
            id: page
            objectName: "page"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: window.pageViews[window.vm.currentPageType] ?? null
        }
    }

    Component {
        id: connectingView
        ConnectingView { vm: window.vm.currentPage }
    }
    Component {
        id: loginPlaceholderView
        LoginPlaceholderView { vm: window.vm.currentPage }
    }
    Component {
        id: homePlaceholderView
        HomePlaceholderView { vm: window.vm.currentPage }
    }
    Component {
        id: messageView
        MessageView { vm: window.vm.currentPage }
    }
}
