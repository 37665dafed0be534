import QtQuick
import QtQuick.Layouts
import Tarnivex.App
import Tarnivex.Home
import Tarnivex.Localization
import Tarnivex.Themes

// The Account section: the signed-in technician (avatar, name, role and organisation), the account's
// details, where the account is managed, and the sign-out and licences buttons.
HomeSectionArea {
    id: section
    required property HomeViewModel vm
    signal noticesClicked()

    maximumContentWidth: 880

    HomeCard {
        objectName: "accountCard"
        title: section.vm ? section.vm.displayName : ""
        hint: section.vm ? section.vm.summary : ""

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Layout.topMargin: 18
            Layout.bottomMargin: 20
            spacing: 16

            GridLayout {
                objectName: "accountDetails"
                Layout.fillWidth: true
                columns: 2
                columnSpacing: 24
                rowSpacing: 8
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
                        objectName: "accountDetail" + index
                        classes: index % 2 === 0 ? "label" : ""
                        Layout.fillWidth: index % 2 === 1
                        elide: Text.ElideRight
                        text: modelData
                    }
                }
            }
            StyledText {
                objectName: "managedNote"
                classes: "secondary"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: section.vm && section.vm.fromDirectory ? Tr.get("AccountTexts.ManagedByDirectory")
                                                             : Tr.get("AccountTexts.ManagedOnPortal")
            }
            RowLayout {
                spacing: 10
                StyledButton {
                    objectName: "accountSignOut"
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
