import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette

// New contact group: a name and at least one picked contact.
Rectangle {
    id: form
    objectName: "createGroupForm"
    signal close()
    color: Palette.window
    border.color: Palette.frame

    function warn(text) { warning.text = text; warning.visible = true }
    onClose: { invitedUsersModel.clear(); nameField.text = "" }

    Row {
        id: nameRow
        x: 12; y: 12
        spacing: 8
        AgentText { anchors.verticalCenter: parent.verticalCenter; text: qsTr("Group name") + widget.emptyString }
        LineEdit { id: nameField; objectName: "createGroupName"; width: form.width / 2; height: 28 }
        Text {
            id: warning
            textFormat: Text.PlainText
            objectName: "createGroupWarning"
            anchors.verticalCenter: parent.verticalCenter
            visible: false
            color: "#d50000"
            font.pixelSize: 12
            font.family: "DejaVu Sans"
            onVisibleChanged: if (visible) hideTimer.restart()
            Timer { id: hideTimer; interval: 1000; onTriggered: warning.visible = false }
        }
    }
    AddParticipants {
        objectName: "createGroupPicker"
        anchors.top: nameRow.bottom
        anchors.topMargin: 12
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        selfMode: "create_group"
        onAddParty: invitedUsersModel.addUser(jid, name)
        onBtAddClicked: {
            if (nameField.text === "") { form.warn(qsTr("Enter the name of the group!") + widget.emptyString); return }
            if (invitedUsersModel.length() === 0) { form.warn(qsTr("Each group must have at least one user!") + widget.emptyString); return }
            warning.visible = false
            createGroupWindow.createGroup(nameField.text)
        }
        onBtCancelClicked: { warning.visible = false; form.close() }
    }
}
