import QtQuick 2.15
import "Palette.js" as Palette

// Push button; `alter` gives the light, secondary look.
Rectangle {
    id: button
    property string text: ""
    property bool alter: false
    property Item nextTab: null
    signal clicked()

    width: Math.max(96, label.implicitWidth + 28)
    height: 30
    radius: 4
    activeFocusOnTab: true
    KeyNavigation.tab: nextTab
    color: !enabled ? Palette.buttonAlter
         : alter ? (area.pressed ? Palette.buttonAlterPressed : Palette.buttonAlter)
                 : (area.pressed ? Palette.buttonPressed : Palette.button)
    border.width: activeFocus ? 2 : (alter ? 1 : 0)
    border.color: activeFocus ? Palette.fieldFocus : Palette.fieldBorder

    Text {
        id: label
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: button.text
        color: !button.enabled ? Palette.disabled : (button.alter ? Palette.text : "#ffffff")
        font.pixelSize: 13
        font.bold: !button.alter
        font.family: "DejaVu Sans"
    }
    MouseArea {
        id: area
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
    Keys.onSpacePressed: button.clicked()
}
