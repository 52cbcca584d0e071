import QtQuick 2.15
import "Palette.js" as Palette

// A titled section that opens to `heightValue` when selected.
Item {
    id: item
    property string name: ""
    property bool selected: false
    property int heightValue: 100
    default property alias content: body.data

    width: 200
    height: header.height + (selected ? heightValue : 0)
    clip: true
    Behavior on height { NumberAnimation { duration: 120 } }

    Rectangle {
        id: header
        objectName: "expandableHeader"
        width: parent.width
        height: 26
        color: Palette.buttonAlter
        Text {
            id: arrow
            textFormat: Text.PlainText
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: item.selected ? "\u25be" : "\u25b8"
            color: Palette.mutedText
        }
        AgentText {
            anchors.left: arrow.right
            anchors.leftMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            text: item.name
            font.bold: true
        }
        MouseArea {
            anchors.fill: parent
            onClicked: item.selected = !item.selected
        }
    }
    Item {
        id: body
        anchors.top: header.bottom
        width: parent.width
        height: item.heightValue
        visible: item.selected
    }
}
