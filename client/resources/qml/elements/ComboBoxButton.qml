import QtQuick 2.15
import "Palette.js" as Palette

// Drop-down chooser; rows show the model's "display" role.
Rectangle {
    id: combo
    property alias model: list.model
    property int currentIndex: -1
    property string text: ""
    readonly property int count: list.count
    property bool opened: false

    width: 200
    height: 28
    radius: 3
    color: Palette.field
    border.color: opened ? Palette.fieldFocus : Palette.fieldBorder
    z: opened ? 100 : 0

    AgentText {
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.right: arrow.left
        anchors.verticalCenter: parent.verticalCenter
        text: combo.text
    }
    Text {
        id: arrow
        textFormat: Text.PlainText
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: "\u25be"
        color: Palette.mutedText
    }
    MouseArea {
        anchors.fill: parent
        onClicked: combo.opened = !combo.opened
    }
    Rectangle {
        objectName: "comboPopup"
        visible: combo.opened
        anchors.top: parent.bottom
        width: parent.width
        height: Math.min(list.contentHeight, 180)
        color: Palette.menu
        border.color: Palette.fieldBorder
        ListView {
            id: list
            anchors.fill: parent
            anchors.margins: 1
            clip: true
            delegate: Rectangle {
                objectName: "comboRow_" + index
                // Item models give their "display" role; plain lists their entries.
                readonly property string rowText: typeof display !== "undefined" && display !== undefined
                                                  ? display : (typeof modelData !== "undefined" ? modelData : "")
                width: list.width
                height: 24
                color: rowArea.containsMouse ? Palette.menuHover : "transparent"
                AgentText {
                    anchors.left: parent.left
                    anchors.leftMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: rowText
                }
                MouseArea {
                    id: rowArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: {
                        combo.currentIndex = index
                        combo.text = rowText
                        combo.opened = false
                    }
                }
            }
        }
    }
}
