import QtQuick
import QtQuick.Layouts
import Tarnivex.App
import Tarnivex.Home
import Tarnivex.Localization
import Tarnivex.Themes

// The Account section: the signed-in technician (avatar, name, role and organisation), the account's
// details, where the account is managed, and the sign-out and licences buttons. Its texts are fixed for
// the life of the home model.
HomeSectionArea {
    id: section
    required property HomeViewModel vm
    signal noticesClicked()

    maximumContentWidth: 880

    // As wide as its content needs, never wider than the section's column: texts that do not fit wrap.
    StyledBorder {
        id: card
        objectName: "accountCard"
        classes: "section"
        Layout.alignment: Qt.AlignLeft | Qt.AlignTop
        Layout.maximumWidth: parent ? parent.width : 880

        ColumnLayout {
            spacing: 0

            StyledBorder {
                objectName: "accountHeader"
                classes: "card-header"
                Layout.fillWidth: true
                RowLayout {
                    spacing: 0
                    StyledBorder {
                        objectName: "accountAvatar"
                        classes: "avatar"
                        Layout.alignment: Qt.AlignVCenter
                        implicitWidth: 52
                        implicitHeight: 52
                        StyledText {
                            objectName: "accountInitials"
                            anchors.centerIn: parent
                            font.pixelSize: Theme.palette.number("FontSize17")
                            text: section.vm ? section.vm.initials : ""
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.alignment: Qt.AlignVCenter
                        spacing: 2
                        StyledText {
                            objectName: "cardTitle"
                            classes: "heading"
                            Layout.fillWidth: true
                            font.pixelSize: Theme.palette.number("FontSize18")
                            wrapMode: Text.Wrap
                            text: section.vm ? section.vm.displayName : ""
                        }
                        StyledText {
                            objectName: "accountSummary"
                            classes: "secondary"
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: section.vm ? section.vm.summary : ""
                        }
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.topMargin: 18
                Layout.bottomMargin: 20
                spacing: 16

                GridLayout {
                    objectName: "accountDetails"
                    Layout.fillWidth: true
                    columns: 2
                    columnSpacing: 0
                    rowSpacing: 12
                    Repeater {
                        // Label and value in turn.
                        model: section.vm ? [
                            Tr.get("AccountTexts.Name"), section.vm.displayName,
                            Tr.get("AccountTexts.Email"), section.vm.email,
                            Tr.get("AccountTexts.Organization"), section.vm.organizationName,
                            Tr.get("AccountTexts.Role"), section.vm.roleLabel
                        ] : []
                        delegate: StyledText {
                            required property var modelData
                            required property int index
                            readonly property bool isLabel: index % 2 === 0
                            objectName: (isLabel ? "accountLabel" : "accountValue") + Math.floor(index / 2)
                            classes: isLabel ? "secondary" : ""
                            Layout.alignment: Qt.AlignTop
                            Layout.fillWidth: !isLabel
                            Layout.minimumWidth: isLabel ? 200 : 0
                            Layout.preferredWidth: isLabel ? 200 : -1
                            Layout.maximumWidth: isLabel ? 200 : Infinity
                            verticalAlignment: Text.AlignTop
                            font.weight: isLabel ? Style.fontWeight : Font.Medium
                            wrapMode: isLabel ? Text.NoWrap : Text.Wrap
                            text: modelData
                        }
                    }
                }

                // Where the account is managed: the directory or the web portal; the neutral look.
                StyledBorder {
                    objectName: "managedNote"
                    classes: "alert"
                    Layout.fillWidth: true
                    RowLayout {
                        spacing: 10
                        LineIcon {
                            Layout.alignment: Qt.AlignTop
                            Layout.topMargin: 1
                            kind: "info"
                            implicitWidth: size
                            implicitHeight: size
                            foreground: portalNote.color
                        }
                        StyledText {
                            id: portalNote
                            objectName: "managedOnPortal"
                            Layout.fillWidth: true
                            visible: section.vm !== null && !section.vm.fromDirectory
                            wrapMode: Text.Wrap
                            text: Tr.get("AccountTexts.ManagedOnPortal")
                        }
                        StyledText {
                            objectName: "managedByDirectory"
                            Layout.fillWidth: true
                            visible: section.vm !== null && section.vm.fromDirectory
                            wrapMode: Text.Wrap
                            text: Tr.get("AccountTexts.ManagedByDirectory")
                        }
                    }
                }

                RowLayout {
                    spacing: 10
                    StyledButton {
                        objectName: "accountSignOut"
                        Layout.alignment: Qt.AlignLeft
                        enabled: section.vm !== null && section.vm.signOutCommand.canExecute
                        onClicked: section.vm.signOutCommand.execute()
                        contentItem: ButtonLabel { icon: "deconnexion"; text: Tr.get("ShellTexts.SignOut") }
                    }
                    StyledButton {
                        objectName: "thirdPartyLicenses"
                        text: Tr.get("AccountTexts.ThirdPartyLicenses")
                        onClicked: section.noticesClicked()
                    }
                }
            }
        }
    }
}
