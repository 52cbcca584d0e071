import QtQuick 2.15
import "Palette.js" as Palette

Item {
    id: check
    property string text: ""
    property bool checked: false
    signal clicked()

    implicitWidth: box.width + 8 + label.implicitWidth
    implicitHeight: Math.max(box.height, label.implicitHeight)
    width: implicitWidth
    height: implicitHeight
    activeFocusOnTab: true

    Rectangle {
        id: box
        width: 16; height: 16
        radius: 3
        anchors.verticalCenter: parent.verticalCenter
        color: Palette.field
        border.width: check.activeFocus ? 2 : 1
        border.color: check.activeFocus ? Palette.fieldFocus : Palette.fieldBorder
        Rectangle {
            anchors.centerIn: parent
            width: 8; height: 8
            radius: 2
            color: check.enabled ? Palette.button : Palette.disabled
            visible: check.checked
        }
    }
    AgentText {
        id: label
        anchors.left: box.right
        anchors.leftMargin: 8
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: check.text
        enabled: check.enabled
    }
    MouseArea {
        anchors.fill: parent
        onClicked: { check.checked = !check.checked; check.clicked() }
    }
    Keys.onSpacePressed: { check.checked = !check.checked; check.clicked() }
}
