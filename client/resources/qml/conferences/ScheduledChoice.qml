import QtQuick 2.15
import "../elements"

// A round choice whose label wraps within the width it is given.
Item {
    id: choice
    property string text: ""
    property alias checked: ring.checked
    signal clicked()
    height: Math.max(ring.height, label.implicitHeight)

    RadioButton {
        id: ring
        objectName: choice.objectName + "Ring"
        anchors.top: parent.top
        onClicked: choice.clicked()
    }
    AgentText {
        id: label
        anchors.left: ring.right
        anchors.leftMargin: 8
        anchors.right: parent.right
        wrapMode: Text.Wrap
        text: choice.text
    }
    MouseArea {
        anchors.fill: label
        onClicked: { ring.checked = true; choice.clicked() }
    }
}
