import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette
import "../contacts/Pictures.js" as Pictures

// An incoming call: the caller's picture, status and name, Answer and Refuse.
FocusScope {
    id: root
    objectName: "entryCallRoot"
    width: 380
    height: 200
    function tr(text) { return text + widget.emptyString }
    readonly property string stamp: Qt.formatDateTime(new Date(), "dd:MM:yyyy:hh:mm:ss")

    Window {
        anchors.fill: parent
        ToolBarButtons {
            anchors.right: parent.topWindow.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.topWindow.verticalCenter
            expandVisible: false
            hideVisible: false
        }
        Row {
            anchors.left: parent.topWindow.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.topWindow.verticalCenter
            spacing: 6
            Logo { objectName: "titleLogo"; height: 24; width: 24; source: Pictures.logo() }
            TitleText { text: "\u2014 " + root.tr(qsTr("Entry call")) }
        }
    }
    Rectangle {
        id: area
        x: 12; y: 50
        width: root.width - 24
        height: 112
        color: "#ffffff"
        border.color: Palette.frame
        Image {
            id: avatar
            objectName: "callerAvatar"
            x: 6; y: 6
            width: 100; height: 100
            fillMode: Image.PreserveAspectFit
            source: "image://avatars/" + entrycallwindow.incomingJid + "@-@-@" + root.stamp
        }
        Image {
            objectName: "callerStatus"
            anchors.left: avatar.right
            anchors.leftMargin: 10
            anchors.verticalCenter: name.verticalCenter
            source: Pictures.statusImage(entrycallwindow.status)
        }
        HeadingText {
            id: name
            objectName: "callerName"
            anchors.left: avatar.right
            anchors.leftMargin: 30
            anchors.right: parent.right
            anchors.rightMargin: 8
            y: 20
            elide: Text.ElideRight
            textFormat: Text.PlainText
            text: entrycallwindow.labelForInfo
        }
        SmallText {
            anchors.left: name.left
            anchors.top: name.bottom
            anchors.topMargin: 8
            text: root.tr(qsTr("Incoming call"))
        }
        SmallText {
            visible: false
            text: root.tr(qsTr("Mobile phone:")) + " " + entrycallwindow.labelPhone
        }
    }
    Row {
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        spacing: 8
        Button {
            id: answer
            objectName: "answerButton"
            text: root.tr(qsTr("Answer"))
            nextTab: refuse
            onClicked: entrycallwindow.onBtAnswerClicked()
        }
        Button {
            id: refuse
            objectName: "refuseButton"
            alter: true
            focus: true
            text: root.tr(qsTr("Refuse"))
            nextTab: answer
            onClicked: entrycallwindow.onBtRefuseClicked()
        }
    }
}
