import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette

// Picker of contacts: the contact tree under "Contacts", the picked ones
// under "Invited" (a click removes one), and the form's buttons.
Item {
    id: picker
    property string selfMode: "create_group"
    signal addParty(string jid, string name)
    signal btAddClicked()
    signal btCancelClicked()
    signal btSIPAddClicked(string uri)

    HeadingText {
        id: contactsTitle
        text: qsTr("Contacts") + widget.emptyString
    }
    Rectangle {
        id: treeFrame
        anchors.top: contactsTitle.bottom
        anchors.topMargin: 4
        anchors.left: parent.left
        anchors.bottom: buttons.top
        anchors.bottomMargin: 8
        width: (parent.width - 8) / 2
        border.color: Palette.frame
        RosterTreeView {
            objectName: "pickerTree"
            anchors.fill: parent
            anchors.margins: 2
            mode: "addparticipants"
            onAddUser: picker.addParty(jid, name)
        }
    }
    HeadingText {
        anchors.left: invitedFrame.left
        text: qsTr("Invited") + widget.emptyString
    }
    Rectangle {
        id: invitedFrame
        anchors.top: treeFrame.top
        anchors.right: parent.right
        anchors.bottom: treeFrame.bottom
        width: treeFrame.width
        border.color: Palette.frame
        ListView {
            objectName: "pickerInvited"
            anchors.fill: parent
            anchors.margins: 2
            clip: true
            model: invitedUsersModel
            delegate: Rectangle {
                width: ListView.view.width
                height: 28
                color: rowArea.containsMouse ? "#dceafa" : "#ffffff"
                AgentText {
                    anchors.left: parent.left
                    anchors.leftMargin: 8
                    anchors.right: removeMark.left
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: name
                }
                Text {
                    id: removeMark
                    textFormat: Text.PlainText
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    visible: rowArea.containsMouse
                    text: "\u00d7"
                    color: Palette.mutedText
                }
                MouseArea {
                    id: rowArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: invitedUsersModel.removeUser(jid)
                }
            }
        }
    }
    Row {
        id: buttons
        anchors.bottom: parent.bottom
        spacing: 8
        visible: picker.selfMode === "create_group"
        Button { objectName: "pickerCreate"; text: qsTr("Create") + widget.emptyString; onClicked: picker.btAddClicked() }
        Button { objectName: "pickerClose"; alter: true; text: qsTr("Close") + widget.emptyString; onClicked: picker.btCancelClicked() }
    }
}
