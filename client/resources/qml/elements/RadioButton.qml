import QtQuick 2.15
import "Palette.js" as Palette

// A round choice; it does not clear its siblings, the scene does.
Item {
    id: radio
    property string text: ""
    property bool checked: false
    signal clicked()

    implicitWidth: ring.width + 8 + label.implicitWidth
    implicitHeight: Math.max(ring.height, label.implicitHeight)
    width: implicitWidth
    height: implicitHeight

    Rectangle {
        id: ring
        width: 16; height: 16
        radius: 8
        anchors.verticalCenter: parent.verticalCenter
        color: Palette.field
        border.color: Palette.fieldBorder
        Rectangle {
            anchors.centerIn: parent
            width: 8; height: 8
            radius: 4
            color: Palette.button
            visible: radio.checked
        }
    }
    AgentText {
        id: label
        anchors.left: ring.right
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: radio.text
    }
    MouseArea {
        anchors.fill: parent
        onClicked: { radio.checked = true; radio.clicked() }
    }
}
