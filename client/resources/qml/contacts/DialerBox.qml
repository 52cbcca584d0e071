import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette

// The SIP keypad: country box, number field, twelve keys and "Call".
Column {
    id: box
    spacing: 6
    property alias number: numberField.text

    Row {
        spacing: 6
        width: box.width
        ComboBoxButton {
            id: country
            objectName: "dialerCountry"
            width: box.width * 0.4
            model: ["Russia", "Ukrain", "USA", "UK", "Germany"]
            text: "Russia"
        }
        LineEdit {
            id: numberField
            objectName: "dialerNumber"
            width: box.width * 0.6 - 6
            height: 28
        }
    }
    Grid {
        id: keys
        columns: 3
        width: box.width
        Repeater {
            model: ["1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"]
            Rectangle {
                objectName: "dialerKey_" + index
                width: box.width / 3.01
                height: 34
                color: keyArea.pressed ? "#cfd7e1" : (keyArea.containsMouse ? "#e3e8ee" : "#f4f6f8")
                border.color: "#d5dbe2"
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: modelData
                    font.pixelSize: 16
                    font.family: "DejaVu Sans"
                    color: Palette.text
                }
                MouseArea {
                    id: keyArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: numberField.text = numberField.text + modelData
                }
            }
        }
    }
    Button {
        objectName: "dialerCall"
        width: box.width
        height: 40
        text: qsTr("Call") + widget.emptyString
        onClicked: dialerModel.call(numberField.text, "sip", "")
    }
}
