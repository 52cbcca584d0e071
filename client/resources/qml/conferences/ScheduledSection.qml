import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette

// One section of the scheduled window's side panel: a header that opens it
// and a body as tall as the panel leaves for the one open section.
Item {
    id: section
    property string title: ""
    property bool open: false
    property int bodyHeight: 100
    default property alias content: body.data
    signal opened()

    height: header.height + (open ? bodyHeight : 0)

    Rectangle {
        id: header
        objectName: section.objectName + "Header"
        width: parent.width
        height: 26
        color: section.open ? Palette.buttonAlterPressed : Palette.buttonAlter
        Text {
            id: arrow
            textFormat: Text.PlainText
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: section.open ? "\u25be" : "\u25b8"
            color: Palette.mutedText
        }
        Text {
            objectName: section.objectName + "Title"
            anchors.left: arrow.right
            anchors.leftMargin: 6
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 13
            font.bold: true
            color: Palette.text
            text: section.title
        }
        MouseArea {
            anchors.fill: parent
            onClicked: section.opened()
        }
    }
    Item {
        id: body
        objectName: section.objectName + "Body"
        anchors.top: header.bottom
        width: parent.width
        height: section.bodyHeight
        visible: section.open
        clip: true
    }
}
