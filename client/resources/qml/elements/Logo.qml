import QtQuick 2.15
import "Palette.js" as Palette

// The product logo: the skin's picture when it has one, else the drawn name.
Item {
    id: logo
    property string source: ""
    property int pixelSize: 26
    implicitWidth: source !== "" ? picture.implicitWidth : name.implicitWidth
    implicitHeight: source !== "" ? picture.implicitHeight : name.implicitHeight
    Image {
        id: picture
        anchors.fill: parent
        source: logo.source
        fillMode: Image.PreserveAspectFit
        visible: logo.source !== ""
    }
    Row {
        id: name
        visible: logo.source === ""
        anchors.centerIn: parent
        spacing: 8
        Rectangle {
            width: logo.pixelSize * 1.3; height: width; radius: width / 2
            color: Palette.button
            anchors.verticalCenter: parent.verticalCenter
            Text {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: "P"
                color: "#ffffff"
                font.pixelSize: logo.pixelSize
                font.bold: true
                font.family: "DejaVu Sans"
            }
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: "Parlavo Desk"
            color: Palette.title
            font.pixelSize: logo.pixelSize
            font.bold: true
            font.family: "DejaVu Sans"
        }
    }
}
