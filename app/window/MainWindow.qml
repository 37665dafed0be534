import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Tarnivex.App
import Tarnivex.Localization
import Tarnivex.SignIn
import Tarnivex.Themes

// The console's one main window: the notice bar above the current page, whose view is chosen by the
// page model's type.
StyledWindow {
    id: window
    required property MainWindowViewModel vm

    title: "Kestova"
    width: 1200
    height: 760
    minimumWidth: 980
    minimumHeight: 600
    visible: false
    // Centred on the screen at first show.
    x: (Screen.width - width) / 2
    y: (Screen.height - height) / 2

    readonly property var pageViews: ({
        "Tarnivex::App::ConnectingViewModel": connectingView,
        "Tarnivex::Server::LoginViewModel": loginView,
        "Tarnivex::App::HomeViewModel": homeView,
        "Tarnivex::App::MessageViewModel": messageView
    })

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        StyledBorder {
            objectName: "noticeBar"
            classes: "notice"
            Layout.fillWidth: true
            visible: window.vm.hasNotice

            RowLayout {
                spacing: 10
                LineIcon {
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 1
                    kind: "alerte"
                    size: 18
                    implicitWidth: 18
                    implicitHeight: 18
                    foreground: noticeText.color
                }
                StyledText {
                    id: noticeText
                    objectName: "noticeText"
                    Layout.fillWidth: true
                    text: window.vm.notice
                    wrapMode: Text.Wrap
                    font.weight: 500
                }
            }
        }

        Loader {
            objectName: "page"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: window.pageViews[window.vm.currentPageType] ?? null
        }
    }

    // The page views are built by the loader above, in this file's context, so they read the window by its
    // id. qmllint 6.4 reports every id read across a component boundary as unqualified (the pragma that
    // marks a component as bound to its file, ComponentBehavior, comes with Qt 6.5).
    // qmllint disable unqualified
    Component {
        id: connectingView
        ConnectingView { vm: window.vm.currentPage }
    }
    Component {
        id: loginView
        LoginView { vm: window.vm.currentPage }
    }
    // The home page brings the workspace's many views: they are compiled when the console first goes
    // there, not with the window, whose first page is the sign-in page.
    Component {
        id: homeView
        Loader {
            id: homeLoader
            objectName: "homeLoader"
            Component.onCompleted: setSource(Qt.resolvedUrl("HomeView.qml"), { "vm": window.vm.currentPage })
            Binding {
                target: homeLoader.item
                property: "vm"
                value: window.vm.currentPage
                when: homeLoader.item !== null
            }
        }
    }
    Component {
        id: messageView
        MessageView { vm: window.vm.currentPage }
    }
    // qmllint enable unqualified
}
