import QtQuick 2.15
import "Palette.js" as Palette

// A menu drawn in the scene. `cmModel` holds entries with name, action_id and visible.
Rectangle {
    id: menu
    property var cmModel: []
    signal itemSelected(variant name, variant action_id, int index, int x, int y)

    function popup(px, py) { x = px; y = py; visible = true; forceActiveFocus() }

    visible: false
    z: 1000
    width: 180
    height: column.height + 8
    radius: 3
    color: Palette.menu
    border.color: Palette.fieldBorder

    Column {
        id: column
        x: 1; y: 4
        width: menu.width - 2
        Repeater {
            model: menu.cmModel
            Rectangle {
                objectName: "contextMenuItem_" + modelData.action_id
                width: column.width
                height: (modelData.visible === undefined || modelData.visible) ? 26 : 0
                visible: height > 0
                color: entryArea.containsMouse ? Palette.menuHover : "transparent"
                AgentText {
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.name
                }
                MouseArea {
                    id: entryArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: {
                        menu.visible = false
                        menu.itemSelected(modelData.name, modelData.action_id, index, menu.x, menu.y)
                    }
                }
            }
        }
    }
    Keys.onEscapePressed: visible = false
    onActiveFocusChanged: if (!activeFocus) visible = false
}
