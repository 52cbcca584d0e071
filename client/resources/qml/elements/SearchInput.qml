import QtQuick 2.15
import "Palette.js" as Palette

// A search field with a clear button.
LineEdit {
    id: search
    radius: height / 2
    placeholderText: qsTr("Search")
    input.anchors.rightMargin: 24
    Text {
        textFormat: Text.PlainText
        objectName: "searchClear"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: "\u00d7"
        color: Palette.mutedText
        font.pixelSize: 16
        visible: search.text.length > 0
        MouseArea {
            anchors.fill: parent
            anchors.margins: -4
            onClicked: search.text = ""
        }
    }
}
