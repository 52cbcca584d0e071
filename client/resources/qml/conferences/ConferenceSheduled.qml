import QtQuick 2.15
import "../elements"
import "../communication"
import "../elements/Palette.js" as Palette

// One planned conference: topic, state and count, the enter button and the
// invitees on the left; on the right its parameters, materials, participants
// and chat, one section open at a time, editable by its owner.
FocusScope {
    id: root
    objectName: "scheduledRoot"
    width: 540
    height: 420
    readonly property var win: ConferenceScheduledWindow
    readonly property var durations: [900, 1800, 2700, 3600, 7200, 14400]
    readonly property var durationTexts: ["15 minutes", "30 minutes", "45 minutes", "1 hour", "2 hours", "4 hours"]
    readonly property var modeTexts: ["Discussion mode", "Role-based mode", "Seminar", "Webinar"]
    property int durationValue: win.durationInt
    property int openSection: 0
    property int modeValue: 0
    property int sipServer: 0        // 1 external, 2 ours
    property bool selfBroadcast: false
    property bool externalBroadcast: false
    readonly property bool selfSip: typeof agentOptions !== "undefined" && agentOptions.selfSipFlag
    function tr(text) { return text + widget.emptyString }

    function restoreFields() {
        topicField.text = win.topicText
        dateField.text = win.dateYear
        hoursField.text = win.timeStartHours
        minsField.text = win.timeStartMins
        root.durationValue = win.durationInt
        if (!conference) return
        root.modeValue = conference.mode
        waitOwnerBox.checked = conference.waitOwnerFlag
        hdBox.checked = conference.videoQualityMode === 1
        recordBox.checked = conference.recordFlag
        sipBox.checked = conference.sipMode !== 0
        root.sipServer = conference.sipMode === 2 ? 2 : conference.sipMode === 1 ? 1 : 0
        sipField.text = conference.sip
        sipProxyField.text = conference.sipProxy
        broadcastBox.checked = conference.broadcastFlag
        root.selfBroadcast = conference.selfBroadcastFlag
        root.externalBroadcast = !conference.selfBroadcastFlag
        passwordField.text = conference.broadcastPassword
        rtmpField.text = conference.broadcastRtmpUrl
        userCountField.value = Math.max(1, Math.min(10, conference.broadcastUserCount))
        bitrateBox.checked = conference.bitrateLimit !== 0
        bitrateField.value = conference.bitrateLimit
    }
    // HD is quality 1; unchecking it keeps any other quality the conference has.
    function qualityValue() {
        if (hdBox.checked) return 1
        return conference && conference.videoQualityMode !== 1 ? conference.videoQualityMode : 4
    }
    function apply() {
        if (broadcastBox.checked && root.externalBroadcast && rtmpField.text === "") {
            root.win.emptyRtmpUrl()
            return
        }
        if (!root.win.timeIsCorrect(dateField.text, hoursField.text, minsField.text, "" + root.durationValue))
            return
        widget.waiting = true
        var bitrate = bitrateBox.checked ? bitrateField.value : 0
        var mode = root.modeValue === 1 || root.modeValue === 2 || root.modeValue === 3 ? root.modeValue : 0
        var sipMode = !sipBox.checked ? 0 : (root.sipServer === 2 && root.selfSip ? 2 : 1)
        root.win.waitUpdate = true
        conference.setParams(topicField.text, "", dateField.text, hoursField.text, minsField.text,
                             root.durationValue, participantsModel.getParticipants(),
                             waitOwnerBox.checked, recordBox.checked, mode, root.qualityValue(), sipMode,
                             sipField.text, sipProxyField.text, broadcastBox.checked, root.selfBroadcast,
                             passwordField.text, rtmpField.text, userCountField.value, bitrate)
        root.win.update()
        root.win.materialModel.apply()
    }
    function cancel() {
        root.win.materialModel.cancel()
        root.restoreFields()
        root.win.getParticipants()
        widget.exit()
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
            // read again whenever the list's count changes
            text: invitedList.count >= 0 ? root.win.invitedUsersText : ""
        }
        ListView {
            id: invitedList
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
        readonly property int bodyHeight: height - 2 - 4 * 26
        Column {
            id: sections
            x: 1; y: 1
            width: parent.width - 2

            ScheduledSection {
                objectName: "parametersSection"
                width: parent.width
                bodyHeight: panel.bodyHeight
                title: root.tr(qsTr("Conference parameters"))
                open: root.openSection === 0
                onOpened: root.openSection = 0
                Flickable {
                    id: parameters
                    objectName: "parametersArea"
                    anchors.fill: parent
                    anchors.margins: 9
                    contentHeight: fields.height
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    Column {
                        id: fields
                        width: parent.width
                        spacing: 6
                        SmallText { text: root.tr(qsTr("Conference topic:")) }
                        Rectangle {
                            id: topicField
                            objectName: "topicField"
                            property alias text: topicEdit.text
                            property alias readOnly: topicEdit.readOnly
                            width: parent.width
                            height: 58
                            radius: 3
                            color: Palette.field
                            border.width: topicEdit.activeFocus ? 2 : 1
                            border.color: topicEdit.activeFocus ? Palette.fieldFocus : Palette.fieldBorder
                            TextEdit {
                                id: topicEdit
                                objectName: "topicEdit"
                                anchors.fill: parent
                                anchors.margins: 6
                                clip: true
                                readOnly: !root.win.isEditable
                                selectByMouse: true
                                wrapMode: TextEdit.Wrap
                                textFormat: TextEdit.PlainText
                                font.family: "DejaVu Sans"
                                font.pixelSize: 13
                                color: Palette.text
                                // the service keeps 1000 characters
                                onTextChanged: if (length > 1000) remove(1000, length)
                            }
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
                                    id: durationChoice
                                    objectName: "duration_" + root.durations[index]
                                    text: root.tr(qsTr(root.durationTexts[index]))
                                    enabled: root.win.isEditable
                                    opacity: enabled ? 1 : 0.6
                                    Binding { target: durationChoice; property: "checked"; value: root.durationValue === root.durations[index] }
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
                        SmallText { text: root.tr(qsTr("Conference mode:")) }
                        Repeater {
                            model: root.modeTexts.length
                            RadioButton {
                                id: modeChoice
                                objectName: "mode_" + index
                                text: root.tr(qsTr(root.modeTexts[index]))
                                enabled: root.win.isEditable
                                opacity: enabled ? 1 : 0.6
                                Binding { target: modeChoice; property: "checked"; value: root.modeValue === index }
                                onClicked: root.modeValue = index
                            }
                        }
                        // The owner's alone.
                        Column {
                            objectName: "ownerOptions"
                            visible: root.win.isEditable
                            width: parent.width
                            spacing: 6
                            CheckBox {
                                id: waitOwnerBox
                                objectName: "waitOwnerCheckBox"
                                width: parent.width
                                text: root.tr(qsTr("Prevent joining without conference owner"))
                            }
                            CheckBox { id: hdBox; objectName: "hdCheckBox"; text: root.tr(qsTr("HD Quality")) }
                            CheckBox { id: recordBox; objectName: "recordCheckBox"; text: root.tr(qsTr("Conference recording")) }
                            CheckBox { id: sipBox; objectName: "sipCheckBox"; text: root.tr(qsTr("SIP")) }
                            Column {
                                objectName: "sipServers"
                                visible: sipBox.checked && root.selfSip
                                x: 20
                                spacing: 4
                                RadioButton {
                                    id: sipOurs
                                    objectName: "sipBuiltIn"
                                    text: root.tr(qsTr("Parlavo SIP server is used"))
                                    Binding { target: sipOurs; property: "checked"; value: root.sipServer === 2 }
                                    onClicked: root.sipServer = 2
                                }
                                RadioButton {
                                    id: sipExternal
                                    objectName: "sipExternal"
                                    text: root.tr(qsTr("External SIP server is used"))
                                    Binding { target: sipExternal; property: "checked"; value: root.sipServer === 1 }
                                    onClicked: root.sipServer = 1
                                }
                            }
                            Column {
                                objectName: "sipPanel"
                                visible: sipBox.checked && (root.sipServer === 1 || !root.selfSip)
                                x: 20
                                width: parent.width - 20
                                spacing: 4
                                SmallText { text: root.tr(qsTr("SIP")) }
                                LineEdit {
                                    id: sipField
                                    objectName: "sipField"
                                    width: parent.width
                                    validator: RegExpValidator { regExp: /^[a-z0-9\-\_\.:\*]+\@[a-z0-9\-\.:]+$/i }
                                }
                                SmallText { text: root.tr(qsTr("SIP Proxy")) }
                                LineEdit { id: sipProxyField; objectName: "sipProxyField"; width: parent.width }
                            }
                            CheckBox { id: broadcastBox; objectName: "broadcastCheckBox"; text: root.tr(qsTr("Broadcast")) }
                            Column {
                                objectName: "broadcastPanel"
                                visible: broadcastBox.checked
                                x: 20
                                width: parent.width - 20
                                spacing: 4
                                ScheduledChoice {
                                    id: broadcastOurs
                                    objectName: "broadcastBuiltIn"
                                    width: parent.width
                                    text: root.tr(qsTr("Built-in Parlavo media broadcasting server is enabled"))
                                    Binding { target: broadcastOurs; property: "checked"; value: root.selfBroadcast }
                                    onClicked: { root.selfBroadcast = true; root.externalBroadcast = false }
                                }
                                ScheduledChoice {
                                    id: broadcastExternal
                                    objectName: "broadcastExternal"
                                    width: parent.width
                                    text: root.tr(qsTr("External flash broadcasting server is used (e.g. CDN)"))
                                    Binding { target: broadcastExternal; property: "checked"; value: root.externalBroadcast }
                                    onClicked: { root.externalBroadcast = true; root.selfBroadcast = false }
                                }
                                SmallText {
                                    objectName: "broadcastLabel"
                                    text: root.selfBroadcast ? root.tr(qsTr("Password broadcast")) : root.tr(qsTr("RTMP URL"))
                                }
                                LineEdit {
                                    id: passwordField
                                    objectName: "broadcastPasswordField"
                                    visible: root.selfBroadcast
                                    width: parent.width
                                }
                                LineEdit {
                                    id: rtmpField
                                    objectName: "rtmpUrlField"
                                    visible: !root.selfBroadcast
                                    width: parent.width
                                }
                                SmallText { width: parent.width; wrapMode: Text.Wrap; text: root.tr(qsTr("Max. no. of users broadcasting flash media")) }
                                SpinBox { id: userCountField; objectName: "broadcastUserCount"; from: 1; to: 10; value: 1 }
                            }
                            CheckBox { id: bitrateBox; objectName: "bitrateCheckBox"; text: root.tr(qsTr("Bitrate limitation (kbps)")) }
                            SpinBox {
                                id: bitrateField
                                objectName: "bitrateField"
                                visible: bitrateBox.checked
                                x: 20
                                width: 120
                                from: 0; to: 1000000; stepSize: 50
                            }
                        }
                    }
                }
            }

            ScheduledSection {
                objectName: "materialsSection"
                width: parent.width
                bodyHeight: panel.bodyHeight
                title: root.tr(qsTr("Materials")) + " (" + materialView.count + ")"
                open: root.openSection === 1
                onOpened: root.openSection = 1
                MaterialView {
                    id: materialView
                    objectName: "scheduledMaterials"
                    anchors.fill: parent
                    model: root.win.materialModel
                    deleteMode: root.win.isEditable
                    showAddButton: root.win.isEditable
                    domain: conference ? conference.domain : ""
                    confid: conference ? conference.id : ""
                    confpass: conference ? conference.password : ""
                    onDownloadFile: root.win.materialModel.downloadMaterial(link)
                    onUploadFile: root.win.materialModel.addMaterial()
                    onDeleteFile: root.win.materialModel.removeMaterial(link)
                    onVisibleChanged: if (visible && conference) proxy.getMaterialList(conference.jid)
                }
            }

            ScheduledSection {
                objectName: "participantsSection"
                width: parent.width
                bodyHeight: panel.bodyHeight
                title: root.tr(qsTr("Participants")) + " (" + partyList.count + ")"
                open: root.openSection === 2
                onOpened: root.openSection = 2
                ListView {
                    id: partyList
                    objectName: "partyList"
                    anchors.fill: parent
                    anchors.margins: 4
                    anchors.bottomMargin: partyButtons.visible ? partyButtons.height + 12 : 4
                    clip: true
                    model: participantsModel
                    delegate: Item {
                        id: party
                        objectName: "party_" + index
                        width: ListView.view.width
                        height: 26
                        readonly property bool mine: model.isItMe
                        readonly property bool removable: root.win.isEditable && !mine
                        Rectangle {
                            anchors.fill: parent
                            color: partyArea.containsMouse ? Palette.menuHover : "transparent"
                        }
                        Text {
                            anchors.left: parent.left
                            anchors.leftMargin: 8
                            anchors.right: removeMark.left
                            anchors.verticalCenter: parent.verticalCenter
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 13
                            color: Palette.text
                            text: model.name_role
                        }
                        Text {
                            id: removeMark
                            objectName: "removeMark"
                            anchors.right: parent.right
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            visible: party.removable && partyArea.containsMouse
                            textFormat: Text.PlainText
                            font.pixelSize: 15
                            color: "#c0392b"
                            text: "\u2715"
                        }
                        MouseArea {
                            id: partyArea
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: if (party.removable) participantsModel.removeParty(model.jid)
                        }
                    }
                }
                ScrollBar {
                    anchors.right: parent.right
                    anchors.top: partyList.top
                    anchors.bottom: partyList.bottom
                    scrollArea: partyList
                }
                Row {
                    id: partyButtons
                    objectName: "partyButtons"
                    visible: root.win.isEditable
                    anchors.left: parent.left
                    anchors.bottom: parent.bottom
                    anchors.margins: 6
                    spacing: 8
                    Repeater {
                        // e-mail invitations, then more participants
                        model: [{name: "mailButton", glyph: "\u2709", tip: "Send invitations by mail"},
                                {name: "addPartyButton", glyph: "+", tip: "Add participants"}]
                        Rectangle {
                            objectName: modelData.name
                            width: 30; height: 30
                            radius: 15
                            color: tipArea.containsMouse ? Palette.buttonPressed : Palette.button
                            signal clicked()
                            onClicked: {
                                if (index === 0) { if (conference) conference.sendMailInvitations() }
                                else if (participantsModel) participantsModel.showAddParticipantsWindow("conference_edit")
                            }
                            Text {
                                anchors.centerIn: parent
                                textFormat: Text.PlainText
                                font.pixelSize: 17
                                font.bold: true
                                color: "#ffffff"
                                text: modelData.glyph
                            }
                            MouseArea {
                                id: tipArea
                                anchors.fill: parent
                                hoverEnabled: true
                                onEntered: { var p = mapToItem(null, 0, height + 4); widget.showToolTip(p.x, p.y, 160, 24, root.tr(qsTr(modelData.tip))) }
                                onExited: widget.hideToolTip()
                                onClicked: parent.clicked()
                            }
                        }
                    }
                }
            }

            ScheduledSection {
                objectName: "chatSection"
                width: parent.width
                bodyHeight: panel.bodyHeight
                title: root.tr(qsTr("Chat"))
                open: root.openSection === 3
                onOpened: root.openSection = 3
                ChatView {
                    objectName: "scheduledChat"
                    anchors.fill: parent
                    anchors.margins: 4
                    text: chatModel ? chatModel.historyText : ""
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
            onClicked: root.apply()
        }
        Button {
            objectName: "closeButton"
            alter: true
            text: root.win.isEditable ? root.tr(qsTr("Cancel")) : root.tr(qsTr("Close"))
            onClicked: root.cancel()
        }
    }
}
