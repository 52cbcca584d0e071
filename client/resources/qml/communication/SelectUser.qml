import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette
import "../contacts/Pictures.js" as Pictures

// Pick one person from a list (the moderator).
FocusScope {
    id: root
    objectName: "selectUserRoot"
    width: 300
    height: 150
    property string chosen: ""
    signal userSelected(string jid)
    signal cancel()
    function tr(text) { return text + widget.emptyString }

    Window {
        anchors.fill: parent
        Row {
            anchors.left: parent.topWindow.left
            anchors.leftMargin: 12
            anchors.right: parent.topWindow.right
            anchors.verticalCenter: parent.topWindow.verticalCenter
            spacing: 6
            Logo { objectName: "titleLogo"; height: 24; width: 24; source: Pictures.logo() }
            TitleText { width: root.width - 60; elide: Text.ElideRight; text: "\u2014 " + titleText }
        }
    }
    ListView {
        id: list
        objectName: "userList"
        x: 12; y: 50
        width: root.width - 24
        anchors.bottom: buttons.top
        anchors.bottomMargin: 8
        anchors.top: parent.top
        anchors.topMargin: 50
        clip: true
        model: userModel
        highlight: Rectangle { radius: 5; color: "#ccffff" }
        delegate: Item {
            width: list.width
            height: 20
            Component.onCompleted: if (index === 0) { list.currentIndex = 0; root.chosen = model.jid }
            Text {
                x: 6
                anchors.verticalCenter: parent.verticalCenter
                // The participants model names its rows by "name_role".
                text: model.name !== undefined ? model.name : (model.name_role !== undefined ? model.name_role : model.jid)
                textFormat: Text.PlainText
                color: Palette.text
                font.pixelSize: 12
                font.family: "DejaVu Sans"
            }
            MouseArea { anchors.fill: parent; onClicked: { list.currentIndex = index; root.chosen = model.jid } }
        }
    }
    Row {
        id: buttons
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        spacing: 8
        Button { objectName: "okButton"; text: root.tr(qsTr("Ok")); onClicked: root.userSelected(root.chosen) }
        Button { objectName: "cancelButton"; alter: true; text: root.tr(qsTr("Cancel")); onClicked: root.cancel() }
    }
}
