import QtQuick
import QtQuick.Layouts
import Tarnivex.Home
import Tarnivex.Localization
import Tarnivex.Themes

// The Team section. The team model joins the home page later; until then the card shows its title and
// the loading line.
HomeSectionArea {
    id: section
    maximumContentWidth: 880

    HomeCard {
        objectName: "teamCard"
        title: Tr.get("TeamTexts.Title")
        StyledText {
            objectName: "teamLoading"
            classes: "secondary"
            Layout.fillWidth: true
            Layout.margins: 18
            wrapMode: Text.Wrap
            text: Tr.get("TeamTexts.Loading")
        }
    }
}
