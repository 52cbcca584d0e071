import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette
import "../contacts/Pictures.js" as Pictures

// The chat page: the chat panel and, on the right, the contact panel.
Item {
    id: page
    property bool contactShown: true
    function tr(text) { return text + widget.emptyString }

    ChatPanel {
        id: chatPanel
        objectName: "chatPagePanel"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: contact.left
        anchors.rightMargin: 14
    }
    Rectangle {
        objectName: "contactPanelToggle"
        anchors.left: chatPanel.right
        anchors.verticalCenter: parent.verticalCenter
        width: 12; height: 40; radius: 6
        color: Palette.buttonAlter
        border.color: Palette.frame
        Text { textFormat: Text.PlainText; anchors.centerIn: parent; text: page.contactShown ? "\u203a" : "\u2039"; color: Palette.mutedText }
        MouseArea { anchors.fill: parent; onClicked: page.contactShown = !page.contactShown }
    }
    Rectangle {
        id: contact
        objectName: "contactPanel"
        anchors.right: parent.right
        anchors.top: parent.top
        width: page.contactShown ? 286 : 0
        visible: width > 0
        height: 170
        color: "#ffffff"
        border.color: Palette.frame
        clip: true
        Rectangle {
            id: frame
            x: 10; y: 10
            width: 104; height: 104
            color: "#ffffff"
            border.color: Palette.frame
            Image {
                objectName: "contactAvatar"
                anchors.centerIn: parent
                width: 100; height: 100
                fillMode: Image.PreserveAspectFit
                source: communicationWindow.contactAvatarUrl
            }
        }
        Image {
            id: statusBall
            anchors.left: frame.right
            anchors.leftMargin: 10
            anchors.verticalCenter: name.verticalCenter
            source: Pictures.statusImage(communicationWindow.contactStatus)
        }
        HeadingText {
            id: name
            objectName: "contactName"
            anchors.left: statusBall.right
            anchors.leftMargin: 6
            anchors.right: parent.right
            anchors.rightMargin: 8
            y: 14
            font.pixelSize: 14
            textFormat: Text.PlainText
            text: communicationWindow.contactFullName
        }
        Text {
            id: statusLine
            objectName: "contactStatusText"
            anchors.left: name.left
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.top: name.bottom
            anchors.topMargin: visible ? 2 : 0
            visible: text !== ""
            height: visible ? implicitHeight : 0
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Palette.text
            text: communicationWindow.contactStatusText
        }
        Column {
            anchors.left: frame.right
            anchors.leftMargin: 10
            anchors.top: statusLine.bottom
            anchors.topMargin: 14
            spacing: 8
            Button {
                objectName: "chatCallButton"
                text: page.tr(qsTr("Call"))
                enabled: communicationWindow.contactStatus !== 0
                onClicked: communicationWindow.createCall()
            }
            Button {
                objectName: "chatConferenceButton"
                alter: true
                text: page.tr(qsTr("Conference"))
                onClicked: communicationWindow.createConference()
            }
            Button {
                objectName: "chatSendFileButton"
                alter: true
                text: page.tr(qsTr("Send file"))
                enabled: communicationWindow.contactStatus !== 0
                onClicked: communicationWindow.sendFile()
            }
        }
    }
}
