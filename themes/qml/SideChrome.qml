import QtQuick
import Tarnivex.Themes

// The frame of a side menu, toolbar, floating bar or tab strip: its background and outline take the
// side keys in the variant around it, and its content resolves in the theme manager's side variant
// (`sideVariant` may name another one, as the showcase does).
Rectangle {
    id: root

    default property alias content: scope.data
    property alias sideVariant: scope.requestedThemeVariant
    property alias contentPadding: scope.anchors.margins

    color: Theme.palette.color("SideBrush")
    border.width: 1
    border.color: Theme.palette.color("SideLineBrush")

    ThemeScope {
        id: scope
        anchors.fill: parent
        requestedThemeVariant: ThemeManager.sideVariant
    }
}
