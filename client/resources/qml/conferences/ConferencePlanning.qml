import QtQuick 2.15
import "../elements"
import "../contacts"
import "../contacts/Pictures.js" as Pictures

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
    readonly property var qualityTexts: ["Best (HD)", "High (VGA)", "Good (MIX HD)", "Average (MIX VGA)", "Low (MIX QVGA)"]
    readonly property var pageTitles: ["Conference planning", "Add participants", "Add materials"]
    // Values page 1 sends.
    function qualityValue() { return qualityBox.currentIndex >= 0 ? qualityBox.currentIndex + 1 : 4 }
    function modeValue() {
        if (roleMode.checked) return 1
        if (webinarMode.checked) return 3
        if (seminarMode.checked) return 2
        return 0
    }
    function sipModeValue() {
        if (!sipBox.checked) return 0
        return sipBuiltIn.checked && agentOptions.selfSipFlag ? 2 : 1
    }
    // A typed number counts before its field has finished editing.
    function spinValue(s) {
        var v = parseInt(s.field.text, 10)
        return isNaN(v) ? s.value : s.clamp(v)
    }
    function invite() {
        if (broadcastBox.checked && externalBroadcast.checked && rtmpField.text === "")
            conferencePlanningModel.emptyRtmpUrl()
        else
            root.page = 2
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
        m.setMode(root.modeValue())
        m.setVideoQualityMode(root.qualityValue())
        m.setSendMailAfterCreateFlag(sendMail.checked)
        m.setSipMode(root.sipModeValue())
        m.setSip(sipField.text === "@" ? "" : sipField.text)
        m.setSipProxy(sipProxyField.text)
        if (broadcastBox.checked) {
            m.setBroadcastFlag(true)
            m.setSelfBroadcastFlag(selfBroadcast.checked)
            m.setBroadcastPassword(broadcastPasswordField.text)
            m.setBroadcastRtmpUrl(rtmpField.text)
            m.setBroadcastUserCount(root.spinValue(broadcastUsers))
        }
        m.setBitrateLimit(bitrateBox.checked ? root.spinValue(bitrateSpin) : 0)
        m.createConference()
    }

    Window {
        anchors.fill: parent
        ToolBarButtons {
            objectName: "planningToolBar"
            anchors.right: parent.topWindow.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.topWindow.verticalCenter
            expandToFullScreen: true
            onCloseClicked: conferencePlanningModel.cancelCreation()
        }
        Row {
            anchors.left: parent.topWindow.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.topWindow.verticalCenter
            spacing: 6
            Logo { height: 24; width: 24; source: Pictures.logo() }
            TitleText { objectName: "planningTitle"; text: "\u2014 " + root.tr(qsTr(root.pageTitles[root.page - 1])) }
        }
    }

    Item {
        objectName: "planningPage"
        visible: root.page === 1
        x: 20; y: 52
        width: parent.width - 40
        height: parent.height - 68
        Row {
            id: dateRow
            spacing: 6
            Calendar {
                id: dateField
                objectName: "dateField"
                width: 150
                height: 28
                textSize: 18
                sizeMode: "small"
                not_editable: true
            }
            LineEdit {
                id: hoursField
                objectName: "hoursField"
                width: 44
                maximumLength: 2
                validator: RegularExpressionValidator { regularExpression: /^([01]?[0-9]|2[0-3])$/ }
                text: root.two(new Date().getHours())
            }
            SmallText { text: ":"; anchors.verticalCenter: parent.verticalCenter }
            LineEdit {
                id: minsField
                objectName: "minsField"
                width: 44
                maximumLength: 2
                validator: RegularExpressionValidator { regularExpression: /^[0-5]?[0-9]$/ }
                text: root.two(new Date().getMinutes())
            }
        }
        Text {
            id: warning
            objectName: "dateWarning"
            anchors.top: dateRow.bottom
            anchors.topMargin: 2
            textFormat: Text.PlainText
            color: "red"
            font.pixelSize: 12
            visible: root.dateWrong()
            text: root.tr(qsTr("Please enter correct date and time!"))
        }
        Flow {
            id: durationRow
            anchors.top: dateRow.bottom
            anchors.topMargin: 20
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
            anchors.top: durationRow.bottom
            anchors.topMargin: 8
            width: parent.width
            maximumLength: 100
            input.horizontalAlignment: TextInput.AlignHCenter
            placeholderText: root.tr(qsTr("Conference topic"))
            placeholder.horizontalAlignment: Text.AlignHCenter
        }

        Column {
            id: leftColumn
            objectName: "planningLeftColumn"
            anchors.top: topicField.bottom
            anchors.topMargin: 10
            width: 410
            spacing: 6
            AgentText { text: root.tr(qsTr("Conference quality")) }
            ComboBoxButton {
                id: qualityBox
                objectName: "qualityBox"
                width: 220
                model: root.qualityTexts.map(function(t) { return root.tr(qsTr(t)) })
                currentIndex: 3
                text: currentIndex >= 0 ? root.tr(qsTr(root.qualityTexts[currentIndex])) : ""
            }
            CheckBox { id: waitOwner; objectName: "waitOwnerCheckBox"; text: root.tr(qsTr("Prevent joining without conference owner")) }
            CheckBox {
                id: recCheckBox
                objectName: "recCheckBox"
                text: root.tr(qsTr("Conference recording"))
                onCheckedChanged: if (checked) conferencePlanningModel.onRecordingOn()
            }
            CheckBox { id: broadcastBox; objectName: "broadcastCheckBox"; text: root.tr(qsTr("Broadcast")) }
            Column {
                objectName: "broadcastPanel"
                visible: broadcastBox.checked
                x: 12
                spacing: 4
                RadioButton {
                    id: selfBroadcast
                    objectName: "selfBroadcastRadio"
                    text: root.tr(qsTr("Built-in Parlavo media broadcasting server is enabled"))
                    onCheckedChanged: if (checked) externalBroadcast.checked = false
                }
                RadioButton {
                    id: externalBroadcast
                    objectName: "externalBroadcastRadio"
                    text: root.tr(qsTr("External flash broadcasting server is used (e.g. CDN)"))
                    onCheckedChanged: if (checked) selfBroadcast.checked = false
                }
                AgentText {
                    objectName: "broadcastFieldLabel"
                    text: selfBroadcast.checked ? root.tr(qsTr("Password broadcast")) : root.tr(qsTr("RTMP URL"))
                }
                LineEdit {
                    id: broadcastPasswordField
                    objectName: "broadcastPasswordField"
                    visible: selfBroadcast.checked
                    width: 200
                    Component.onCompleted: text = conferencePlanningModel.newBroadcastPassword()
                }
                LineEdit {
                    id: rtmpField
                    objectName: "rtmpUrlField"
                    visible: !selfBroadcast.checked
                    width: 380
                }
                Row {
                    spacing: 8
                    AgentText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.tr(qsTr("Max. no. of users broadcasting flash media"))
                    }
                    SpinBox { id: broadcastUsers; objectName: "broadcastUsersSpin"; width: 70; height: 28; from: 1; to: 10; value: 1 }
                }
            }
            Row {
                spacing: 8
                CheckBox {
                    id: bitrateBox
                    objectName: "bitrateCheckBox"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.tr(qsTr("Bitrate limitation (kbps)"))
                }
                SpinBox {
                    id: bitrateSpin
                    objectName: "bitrateSpin"
                    visible: bitrateBox.checked
                    width: 110
                    height: 28
                    from: 0
                    to: 1000000
                    stepSize: 50
                    value: 0
                }
            }
        }

        Column {
            id: rightColumn
            objectName: "planningRightColumn"
            anchors.top: leftColumn.top
            anchors.left: leftColumn.right
            anchors.leftMargin: 10
            anchors.right: parent.right
            spacing: 6
            AgentText { text: root.tr(qsTr("Conference mode")) }
            Column {
                id: modeGroup
                spacing: 4
                // One choice at a time.
                function choose(picked) {
                    for (var i = 0; i < children.length; ++i)
                        if (children[i] !== picked) children[i].checked = false
                }
                RadioButton {
                    id: discussionMode
                    objectName: "discussionModeRadio"
                    checked: true
                    text: root.tr(qsTr("Discussion mode"))
                    onCheckedChanged: if (checked) modeGroup.choose(this)
                }
                RadioButton {
                    id: roleMode
                    objectName: "roleModeRadio"
                    text: root.tr(qsTr("Role-based mode"))
                    onCheckedChanged: if (checked) modeGroup.choose(this)
                }
                RadioButton {
                    id: seminarMode
                    objectName: "seminarModeRadio"
                    text: root.tr(qsTr("Seminar"))
                    onCheckedChanged: if (checked) modeGroup.choose(this)
                }
                RadioButton {
                    id: webinarMode
                    objectName: "webinarModeRadio"
                    text: root.tr(qsTr("Webinar"))
                    onCheckedChanged: if (checked) modeGroup.choose(this)
                }
            }
            CheckBox { id: sipBox; objectName: "sipCheckBox"; text: root.tr(qsTr("SIP")) }
            Column {
                objectName: "sipServerPanel"
                visible: sipBox.checked && agentOptions.selfSipFlag
                x: 12
                spacing: 4
                RadioButton {
                    id: sipBuiltIn
                    objectName: "sipBuiltInRadio"
                    text: root.tr(qsTr("Parlavo SIP server is used"))
                    onCheckedChanged: if (checked) sipExternal.checked = false
                }
                RadioButton {
                    id: sipExternal
                    objectName: "sipExternalRadio"
                    checked: true
                    text: root.tr(qsTr("External SIP server is used"))
                    onCheckedChanged: if (checked) sipBuiltIn.checked = false
                }
            }
            Column {
                objectName: "sipAddressPanel"
                visible: sipBox.checked && (sipExternal.checked || !agentOptions.selfSipFlag)
                x: 12
                width: parent.width - 12
                spacing: 4
                LineEdit {
                    id: sipField
                    objectName: "sipField"
                    width: parent.width
                    text: "@"
                    validator: RegularExpressionValidator {
                        regularExpression: /^[a-z0-9\-\_\.:\*]+\@[a-z0-9\-\.:]+$/i
                    }
                }
                AgentText { text: root.tr(qsTr("SIP Proxy")) }
                LineEdit { id: sipProxyField; objectName: "sipProxyField"; width: parent.width }
            }
            CheckBox { id: sendMail; objectName: "sendMailCheckBox"; text: root.tr(qsTr("Send invitations by e-mail")) }
            CheckBox { id: withMaterials; objectName: "materialsCheckBox"; text: root.tr(qsTr("Add materials to the conference")) }
        }

        Button {
            objectName: "inviteButton"
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            text: root.tr(qsTr("Invite participants"))
            enabled: !warning.visible
            onClicked: root.invite()
        }
    }

    Item {
        objectName: "participantsPage"
        visible: root.page === 2
        x: 20; y: 52
        width: parent.width - 40
        height: parent.height - 68
        AddParticipants {
            objectName: "participantsPicker"
            anchors.top: parent.top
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
        x: 20; y: 52
        width: parent.width - 40
        height: parent.height - 68
        MaterialView {
            objectName: "planningMaterials"
            anchors.top: parent.top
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
