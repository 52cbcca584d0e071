import QtQuick 2.15
import "Palette.js" as Palette

// An entry of the settings window's page list; sub-entries sit indented.
Rectangle {
    id: entry
    property string label: ""
    property string scene: ""
    property bool selected: false
    property bool sub: false
    property real baseWidth: 200
    signal activated()
    width: baseWidth + (selected ? 6 : 0)
    height: 30
    color: selected ? "#ffffff" : (hover.containsMouse ? "#dceafa" : (sub ? "#eef2f6" : Palette.buttonAlter))
    border.width: 1
    border.color: Palette.frame
    activeFocusOnTab: sub
    AgentText {
        anchors.left: parent.left
        anchors.leftMargin: entry.sub ? 22 : 10
        anchors.verticalCenter: parent.verticalCenter
        text: entry.label
        font.bold: entry.selected && !entry.sub
    }
    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        onClicked: entry.activated()
    }
}
