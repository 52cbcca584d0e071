import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette

// One planned conference: topic, state and count, the enter button and the
// invitees on the left; its parameters on the right, editable by its owner.
FocusScope {
    id: root
    objectName: "scheduledRoot"
    width: 540
    height: 420
    readonly property var win: ConferenceScheduledWindow
    readonly property var durations: [900, 1800, 2700, 3600, 7200, 14400]
    readonly property var durationTexts: ["15 minutes", "30 minutes", "45 minutes", "1 hour", "2 hours", "4 hours"]
    property int durationValue: win.durationInt
    function tr(text) { return text + widget.emptyString }

    function restoreFields() {
        topicField.text = win.topicText
        dateField.text = win.dateYear
        hoursField.text = win.timeStartHours
        minsField.text = win.timeStartMins
        root.durationValue = win.durationInt
    }
    Component.onCompleted: restoreFields()
    Connections {
        target: root.win
        function onChanged() { root.restoreFields() }
    }

    Rectangle { anchors.fill: parent; color: Palette.window }

    Column {
        id: left
        objectName: "leftArea"
        x: 16; y: 16
        width: parent.width - panel.width - 48
        spacing: 10
        Text {
            objectName: "topicText"
            width: parent.width
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            font.pixelSize: 18; font.bold: true
            color: Palette.text
            text: root.win.topicText
        }
        Text {
            objectName: "infoText"
            textFormat: Text.PlainText
            color: Palette.mutedText
            font.pixelSize: 13
            text: root.win.infoText
        }
        Text {
            objectName: "timeText"
            textFormat: Text.PlainText
            color: Palette.text
            font.pixelSize: 15
            text: root.win.timeText
        }
        Button {
            objectName: "enterButton"
            text: root.win.buttonText
            enabled: !root.win.buttonDisable
            onClicked: root.win.startConferenceClicked()
        }
        Text {
            objectName: "invitedText"
            textFormat: Text.PlainText
            color: Palette.text
            font.pixelSize: 13
            text: root.win.invitedUsersText
        }
        ListView {
            objectName: "invitedList"
            width: parent.width
            height: 150
            clip: true
            model: participantsModel
            delegate: Text {
                textFormat: Text.PlainText
                color: Palette.text
                font.pixelSize: 13
                text: name_role
            }
        }
    }

    Rectangle {
        id: panel
        objectName: "parametersPanel"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: buttons.top
        anchors.margins: 12
        width: 290
        color: "#ffffff"
        border.color: Palette.frame
        Flickable {
            anchors.fill: parent
            anchors.margins: 10
            contentHeight: fields.height
            clip: true
            Column {
                id: fields
                width: parent.width
                spacing: 6
                HeadingText { text: root.tr(qsTr("Conference parameters")) }
                SmallText { text: root.tr(qsTr("Conference topic:")) }
                LineEdit {
                    id: topicField
                    objectName: "topicField"
                    width: parent.width
                    readOnly: !root.win.isEditable
                    maximumLength: 1000
                }
                SmallText { text: root.tr(qsTr("Start date:")) }
                Calendar {
                    id: dateField
                    objectName: "dateField"
                    width: 150
                    textSize: 18
                    sizeMode: "small"
                    not_editable: true
                    enabled: root.win.isEditable
                }
                SmallText { text: root.tr(qsTr("Start time:")) }
                Row {
                    spacing: 4
                    LineEdit {
                        id: hoursField
                        objectName: "hoursField"
                        width: 44
                        enabled: root.win.isEditable
                        inputMask: "99"
                    }
                    SmallText { text: ":" }
                    LineEdit {
                        id: minsField
                        objectName: "minsField"
                        width: 44
                        enabled: root.win.isEditable
                        inputMask: "99"
                    }
                }
                SmallText { text: root.tr(qsTr("Duration:")) }
                Flow {
                    width: parent.width
                    spacing: 4
                    Repeater {
                        model: root.durations.length
                        RadioButton {
                            objectName: "duration_" + root.durations[index]
                            text: root.tr(qsTr(root.durationTexts[index]))
                            enabled: root.win.isEditable
                            checked: root.durationValue === root.durations[index]
                            onClicked: root.durationValue = root.durations[index]
                        }
                    }
                }
                SmallText { text: root.tr(qsTr("Conference link:")) }
                TextEdit {
                    objectName: "linkText"
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    textFormat: TextEdit.PlainText
                    font.pixelSize: 11
                    color: Palette.link
                    text: conference ? conference.link : ""
                    onSelectedTextChanged: if (selectedText.length > 0 && selectedText.length < text.length) selectAll()
                }
                Button {
                    alter: true
                    text: root.tr(qsTr("Copy to clipboard"))
                    onClicked: if (conference) proxy.clipboard(conference.link)
                }
            }
        }
    }

    Row {
        id: buttons
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        spacing: 8
        Button {
            objectName: "applyButton"
            visible: root.win.isEditable
            text: root.tr(qsTr("Apply"))
            onClicked: {
                if (!root.win.timeIsCorrect(dateField.text, hoursField.text, minsField.text, "" + root.durationValue))
                    return
                widget.waiting = true
                root.win.waitUpdate = true
                conference.setParams(topicField.text, "", dateField.text, hoursField.text, minsField.text,
                                     root.durationValue, participantsModel.getParticipants(),
                                     conference.waitOwnerFlag, conference.recordFlag, conference.mode,
                                     conference.videoQualityMode, conference.sipMode, conference.sip,
                                     conference.sipProxy, conference.broadcastFlag, conference.selfBroadcastFlag,
                                     conference.broadcastPassword, conference.broadcastRtmpUrl,
                                     conference.broadcastUserCount, conference.bitrateLimit)
                root.win.update()
                root.win.materialModel.apply()
            }
        }
        Button {
            objectName: "closeButton"
            alter: true
            text: root.win.isEditable ? root.tr(qsTr("Cancel")) : root.tr(qsTr("Close"))
            onClicked: {
                root.win.materialModel.cancel()
                root.restoreFields()
                widget.exit()
            }
        }
    }
}
