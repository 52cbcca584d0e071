import QtQuick 2.15
import "../elements"
import "../contacts"
import "../elements/Palette.js" as Palette

// Planning a new conference: its time and options, its invitees and its
// materials, on three pages.
FocusScope {
    id: root
    objectName: "planningRoot"
    width: 720
    height: 600
    property int page: 1
    readonly property var durations: [900, 1800, 2700, 3600, 7200, 14400]
    readonly property var durationTexts: ["15 minutes", "30 minutes", "45 minutes", "1 hour", "2 hours", "4 hours"]
    property int durationValue: 3600
    function tr(text) { return text + widget.emptyString }
    function two(n) { return (n < 10 ? "0" : "") + n }
    // The chosen start plus a minute lies in the past.
    function dateWrong() {
        var sep = dateField.text.indexOf(".") >= 0 ? "." : "/"
        var p = dateField.text.split(sep)
        if (p.length !== 3) return true
        var start = new Date(parseInt(p[2], 10), parseInt(p[1], 10) - 1, parseInt(p[0], 10),
                             parseInt(hoursField.text, 10) || 0, (parseInt(minsField.text, 10) || 0) + 1, 0)
        return new Date() > start
    }
    function create() {
        widget.waiting = true
        var m = conferencePlanningModel
        m.setDate(dateField.text)
        m.setTimeHours(hoursField.text)
        m.setTimeMins(minsField.text)
        m.setDuration(root.durationValue)
        m.setTarget("")
        m.setTopic(topicField.text)
        m.setWaitOwnerFlag(waitOwner.checked)
        m.setRecordFlag(recCheckBox.checked)
        m.setMode(0)
        m.setVideoQualityMode(4)
        m.setSendMailAfterCreateFlag(sendMail.checked)
        m.setSipMode(0)
        m.setSip("")
        m.setSipProxy("")
        m.setBitrateLimit(0)
        m.createConference()
    }

    Rectangle { anchors.fill: parent; color: Palette.window }

    Column {
        objectName: "planningPage"
        visible: root.page === 1
        x: 20; y: 20
        width: parent.width - 40
        spacing: 8
        HeadingText { text: root.tr(qsTr("Conference planning")) }
        Row {
            spacing: 6
            Calendar {
                id: dateField
                objectName: "dateField"
                width: 150
                textSize: 18
                sizeMode: "small"
                not_editable: true
            }
            LineEdit { id: hoursField; objectName: "hoursField"; width: 44; inputMask: "99"; text: root.two(new Date().getHours()) }
            SmallText { text: ":"; anchors.verticalCenter: parent.verticalCenter }
            LineEdit { id: minsField; objectName: "minsField"; width: 44; inputMask: "99"; text: root.two(new Date().getMinutes()) }
        }
        Text {
            id: warning
            objectName: "dateWarning"
            textFormat: Text.PlainText
            color: "red"
            visible: root.dateWrong()
            text: root.tr(qsTr("Please enter correct date and time!"))
        }
        Flow {
            width: parent.width
            spacing: 6
            Repeater {
                model: root.durations.length
                RadioButton {
                    objectName: "duration_" + root.durations[index]
                    text: root.tr(qsTr(root.durationTexts[index]))
                    checked: root.durationValue === root.durations[index]
                    onClicked: root.durationValue = root.durations[index]
                }
            }
        }
        LineEdit {
            id: topicField
            objectName: "topicField"
            width: parent.width
            maximumLength: 100
            placeholderText: root.tr(qsTr("Conference topic"))
        }
        CheckBox { id: waitOwner; objectName: "waitOwnerCheckBox"; text: root.tr(qsTr("Prevent joining without conference owner")) }
        CheckBox {
            id: recCheckBox
            objectName: "recCheckBox"
            text: root.tr(qsTr("Conference recording"))
            onCheckedChanged: if (checked) conferencePlanningModel.onRecordingOn()
        }
        CheckBox { id: sendMail; objectName: "sendMailCheckBox"; text: root.tr(qsTr("Send invitations by e-mail")) }
        CheckBox { id: withMaterials; objectName: "materialsCheckBox"; text: root.tr(qsTr("Add materials to the conference")) }
        Button {
            objectName: "inviteButton"
            text: root.tr(qsTr("Invite participants"))
            enabled: !warning.visible
            onClicked: root.page = 2
        }
    }

    Item {
        objectName: "participantsPage"
        visible: root.page === 2
        x: 20; y: 20
        width: parent.width - 40
        height: parent.height - 40
        HeadingText { id: participantsTitle; text: root.tr(qsTr("Add participants")) }
        AddParticipants {
            objectName: "participantsPicker"
            anchors.top: participantsTitle.bottom
            anchors.topMargin: 8
            anchors.bottom: participantsButtons.top
            anchors.bottomMargin: 12
            width: parent.width
            selfMode: "conferenceplanning"
            onAddParty: {
                invitedUsersModel.addUser(jid, name)
                proxy.addUserToConference(jid)
            }
        }
        Row {
            id: participantsButtons
            anchors.bottom: parent.bottom
            spacing: 8
            Button { objectName: "parametersButton"; alter: true; text: root.tr(qsTr("Set parameters")); onClicked: root.page = 1 }
            Button {
                objectName: "createButton"
                visible: !withMaterials.checked
                text: root.tr(qsTr("Create conference"))
                onClicked: root.create()
            }
            Button {
                objectName: "addMaterialsButton"
                visible: withMaterials.checked
                text: root.tr(qsTr("Add materials"))
                onClicked: root.page = 3
            }
        }
    }

    Item {
        objectName: "materialsPage"
        visible: root.page === 3
        x: 20; y: 20
        width: parent.width - 40
        height: parent.height - 40
        HeadingText { id: materialsTitle; text: root.tr(qsTr("Add materials")) }
        MaterialView {
            objectName: "planningMaterials"
            anchors.top: materialsTitle.bottom
            anchors.topMargin: 8
            anchors.bottom: materialsButtons.top
            anchors.bottomMargin: 12
            width: parent.width
            model: materialModel
            deleteMode: true
            longClip: true
            onDownloadFile: materialModel.downloadMaterial(link)
            onUploadFile: materialModel.addMaterial()
            onDeleteFile: materialModel.removeMaterial(link)
        }
        Row {
            id: materialsButtons
            anchors.bottom: parent.bottom
            spacing: 8
            Button { objectName: "backToInviteButton"; alter: true; text: root.tr(qsTr("Invite participants")); onClicked: root.page = 2 }
            Button { objectName: "createWithMaterialsButton"; text: root.tr(qsTr("Create conference")); onClicked: root.create() }
        }
    }

    Button {
        objectName: "cancelButton"
        alter: true
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        text: root.tr(qsTr("Cancel"))
        onClicked: conferencePlanningModel.cancelCreation()
    }
}
