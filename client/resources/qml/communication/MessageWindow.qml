import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette
import "../contacts/Pictures.js" as Pictures

// A question with Yes and No, or a short notice with OK; an optional check
// box mirrors a boolean option.
FocusScope {
    id: root
    objectName: "messageWindowRoot"
    width: 300
    height: 220
    function tr(text) { return text + widget.emptyString }

    Window {
        anchors.fill: parent
        Row {
            anchors.left: parent.topWindow.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.topWindow.verticalCenter
            spacing: 6
            Logo { height: 24; width: 24; objectName: "titleLogo"; source: Pictures.logo() }
            TitleText { text: "Parlavo Desk" }
        }
    }
    Column {
        id: texts
        x: 12; y: 50
        width: root.width - 24
        spacing: 6
        Text {
            objectName: "messageTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            text: messageWindow.title
            // The skin's call-message font.
            color: Pictures.pick(typeof font_color_call_message !== "undefined" ? font_color_call_message : "", Palette.text)
            font.pixelSize: 13
            font.bold: typeof font_bold_call_message !== "undefined" ? font_bold_call_message : true
            font.italic: typeof font_italic_call_message !== "undefined" ? font_italic_call_message : false
            font.family: Pictures.pick(typeof font_family_call_message !== "undefined" ? font_family_call_message : "", "DejaVu Sans")
        }
        Text {
            objectName: "messageText"
            width: parent.width
            visible: text !== ""
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            text: messageWindow.message
            color: Palette.mutedText
            font.pixelSize: 12
            font.family: "DejaVu Sans"
        }
        CheckBox {
            id: check
            objectName: "messageCheckBox"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: messageWindow.checkBoxText !== ""
            text: messageWindow.checkBoxText
            checked: messageWindow.checkBoxChecked
            onClicked: messageWindow.onToggleCheckBox(checked)
            Connections {
                target: messageWindow
                function onCheckBoxChanged() { check.checked = messageWindow.checkBoxChecked }
            }
        }
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14
        spacing: 8
        Button {
            id: yes
            objectName: "acceptButton"
            focus: true
            alter: !messageWindow.isQuestion
            text: root.tr(messageWindow.isQuestion ? qsTr("Yes") : qsTr("OK"))
            nextTab: no.visible ? no : null
            onClicked: messageWindow.onAccepted()
        }
        Button {
            id: no
            objectName: "cancelButton"
            visible: messageWindow.isQuestion
            alter: true
            text: root.tr(qsTr("No"))
            nextTab: yes
            onClicked: messageWindow.onCanceled()
        }
    }
}
