import QtQuick 2.15
import "../elements"
import "../contacts"
import "../contacts/Pictures.js" as Pictures
import "../elements/Palette.js" as Palette

// More people for a conference: contacts or typed SIP/H.323 addresses.
FocusScope {
    id: root
    objectName: "addParticipantsRoot"
    width: 950
    height: 700
    property string mode: "conference_going"
    function tr(text) { return text + widget.emptyString }

    Window {
        anchors.fill: parent
        ToolBarButtons {
            anchors.right: parent.topWindow.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.topWindow.verticalCenter
        }
        Row {
            anchors.left: parent.topWindow.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.topWindow.verticalCenter
            spacing: 6
            Logo { height: 24; width: 24; source: Pictures.logo() }
            TitleText { text: "\u2014 " + root.tr(qsTr("Add participants")) }
        }
    }
    AddParticipants {
        id: picker
        objectName: "participantsPicker"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        anchors.topMargin: 56
        anchors.bottom: sipRow.top
        anchors.bottomMargin: 8
        selfMode: "addparticipants"
        onAddParty: invitedUsersModel.addUser(jid, name)
    }
    Row {
        id: sipRow
        x: 16
        anchors.bottom: buttons.top
        anchors.bottomMargin: 8
        spacing: 8
        LineEdit { id: sipField; objectName: "sipField"; width: 260; placeholderText: root.tr(qsTr("SIP Client address")) }
        Button { objectName: "sipInvite"; alter: true; text: root.tr(qsTr("Invite")); onClicked: model.addTypedParty(sipField.text) }
    }
    Row {
        id: buttons
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        spacing: 8
        Button {
            objectName: "addButton"
            text: root.tr(qsTr("Add"))
            onClicked: {
                if (root.mode === "conference_edit") { model.updateConferenceSchedule(); widget.exit() }
                else model.sendInvitationToUsers()
            }
        }
        Button { objectName: "closeButton"; alter: true; text: root.tr(qsTr("Close")); onClicked: widget.exit() }
    }
}
