import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One section area of the home page: a vertical scroll area (never horizontal) whose content stands 24 in
// from every edge, its cards 18 apart. `maximumContentWidth` keeps a narrow column at the left.
ScrollView {
    id: area
    default property alias content: column.data
    property real maximumContentWidth: Infinity

    clip: true
    contentWidth: availableWidth
    // The area holds more than its column (the bottom margin), so it cannot size its content on its own:
    // without this nothing below the first screenful could be scrolled to.
    contentHeight: column.implicitHeight + 48
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

    ColumnLayout {
        id: column
        x: 24
        y: 24
        width: Math.min(area.availableWidth - 48, area.maximumContentWidth)
        spacing: 18
    }
    // The bottom margin of the content.
    Item {
        y: column.y + column.height
        width: 1
        height: 24
    }
}
