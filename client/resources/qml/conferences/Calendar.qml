import QtQuick 2.15
import "../elements/Palette.js" as Palette

// A date field with a button that opens the scene's date pop-up.
FocusScope {
    id: field
    property string textData: input.text
    property alias text: input.text
    property alias font: input.font
    property alias color: input.color
    property alias not_editable: input.readOnly
    property int textSize: 25
    property string sizeMode: "big"
    readonly property int margin: sizeMode === "big" ? 15 : 5
    width: 140
    height: textSize + 4
    onActiveFocusChanged: if (activeFocus) input.forceActiveFocus()

    Rectangle {
        anchors.fill: parent
        radius: 3
        color: field.enabled ? Palette.field : Palette.window
        border.width: input.activeFocus ? 2 : 1
        border.color: input.activeFocus ? Palette.fieldFocus : Palette.fieldBorder
    }
    TextInput {
        id: input
        objectName: "calendarTextInput"
        anchors.left: parent.left
        anchors.leftMargin: field.margin
        anchors.right: button.left
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: field.sizeMode === "big" ? 0 : 2
        height: field.textSize
        verticalAlignment: TextInput.AlignVCenter
        horizontalAlignment: TextInput.AlignHCenter
        font.pixelSize: field.textSize - 5
        clip: true
        color: Palette.text
        selectByMouse: true
        inputMask: qsTr("99/99/9999")
        text: Qt.formatDate(new Date(), qsTr("dd/MM/yyyy"))
        onTextChanged: field.textData = text
        onActiveFocusChanged: field.textData = text
    }
    Rectangle {
        id: button
        objectName: "calendarButton"
        anchors.right: parent.right
        anchors.rightMargin: field.margin
        anchors.verticalCenter: parent.verticalCenter
        width: 18; height: 18
        radius: 3
        color: field.enabled ? Palette.button : Palette.disabled
        Text { anchors.centerIn: parent; textFormat: Text.PlainText; text: "\u25be"; color: "#ffffff"; font.pixelSize: 12 }
        MouseArea {
            anchors.fill: parent
            enabled: field.enabled
            onClicked: {
                var p = button.mapToItem(null, 0, button.height)
                if (typeof calendarWidget !== "undefined" && calendarWidget)
                    calendarWidget.showAtPos(p.x + widget.x, p.y + widget.y, 200, 150, field)
            }
        }
    }
}
