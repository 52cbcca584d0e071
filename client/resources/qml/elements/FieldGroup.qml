import QtQuick 2.15
import "Palette.js" as Palette

// A titled group of fields: its heading tab over the top of its body;
// hidden, it takes no room.
Item {
    id: group
    property string title: ""
    property int bodyHeight: 95
    default property alias content: body.data
    height: visible ? tab.height - 7 + body.height : 0
    Rectangle {
        id: body
        y: tab.height - 7
        width: parent.width
        height: group.bodyHeight
        radius: 6
        color: Palette.field
        border.color: Palette.fieldBorder
    }
    Rectangle {
        id: tab
        width: tabText.implicitWidth + 22
        height: tabText.implicitHeight + 16
        radius: 6
        color: Palette.window
        border.color: Palette.fieldBorder
        AgentText { id: tabText; anchors.centerIn: parent; text: group.title }
    }
}
