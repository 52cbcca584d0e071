import QtQuick 2.15
import RectangleWidget 1.0
import "../elements"
import "../elements/Palette.js" as Palette
import "../contacts/Pictures.js" as Pictures

// The page of the running conference: the conference video with the share,
// layout and end buttons, and on the right the own video, the device
// switches, the participants and the conference chat; the end reminder
// and the alert on top.
Item {
    id: page
    objectName: "conferenceGoingPage"
    width: 900
    height: 650
    property bool panelShown: !communicationWindow.compactMode
    // The end the reminder was last closed for; it shows again only for a new end.
    property var dismissedStop: null
    property bool reminderShown: false
    function tr(text) { return text + widget.emptyString }
    function checkReminder() {
        if (!communicationWindow.isMine || typeof conference === "undefined" || !conference) {
            page.reminderShown = false
            return
        }
        var left = conference.secondsToStop()
        var stop = communicationWindow.dateTimeStop
        var due = left >= 0 && left < 300
        if (due && page.dismissedStop !== null && page.dismissedStop.getTime() === stop.getTime()) due = false
        page.reminderShown = due
    }
    function dismissReminder() {
        page.dismissedStop = communicationWindow.dateTimeStop
        page.reminderShown = false
    }

    Timer {
        objectName: "reminderTimer"
        interval: 2000
        repeat: true
        running: page.visible && communicationWindow.isMine
        onTriggered: page.checkReminder()
    }

    Rectangle {
        id: callArea
        objectName: "conferenceArea"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: rightPanel.left
        anchors.rightMargin: 14
        color: "#1d2b3a"
        radius: skin.callBackgroundRadius
        BorderImage {
            anchors.fill: parent
            border { left: 10; top: 10; right: 10; bottom: 10 }
            source: skin.callBackgroundUrl
        }
        Text {
            id: topicText
            objectName: "conferenceTopic"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 14
            elide: Text.ElideRight
            textFormat: Text.PlainText
            text: communicationWindow.topic
            color: "#ffffff"
            font.pixelSize: 16
            font.bold: true
            font.family: "DejaVu Sans"
        }
        Rectangle {
            id: remote
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: topicText.bottom
            anchors.bottom: bottomRow.top
            anchors.margins: 14
            color: "#24374a"
            // The video window lies over this placeholder.
            RectangleWidget {
                objectName: "remoteConfVideoRect"
                anchors.fill: parent
                onWidthChanged: communicationWindow.setRemoteVideoGeometry(objectName)
                onHeightChanged: communicationWindow.setRemoteVideoGeometry(objectName)
            }
        }
        Item {
            id: bottomRow
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 14
            height: 33
            Row {
                id: leftButtons
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Rectangle {
                    objectName: "conferenceFullScreenButton"
                    width: 30; height: 31; radius: 4
                    color: fullArea.containsMouse ? "#3a5573" : "#2c445c"
                    Text { textFormat: Text.PlainText; anchors.centerIn: parent; text: "\u2922"; color: "#ffffff"; font.pixelSize: 16 }
                    MouseArea {
                        id: fullArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: communicationWindow.setFullScreen()
                        onEntered: { var p = mapToItem(null, 0, height + 4); widget.showToolTip(p.x, p.y, 150, 30, page.tr(qsTr("Full-screen mode"))) }
                        onExited: widget.hideToolTip()
                    }
                }
                Rectangle {
                    id: shareButton
                    objectName: "shareButton"
                    width: 30; height: 31; radius: 4
                    // The own screen shared, or another's shown: drawn lit.
                    color: communicationWindow.sharingStatus === 3 ? "#2e8b57"
                         : communicationWindow.sharingStatus === 0 ? "#3a7bd5"
                         : communicationWindow.sharingStatus === 1 ? "#8a6d1f" : "#2c445c"
                    Text { textFormat: Text.PlainText; anchors.centerIn: parent; text: "\u25a3"; color: "#ffffff"; font.pixelSize: 16 }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: { var p = mapToItem(null, 0, height); communicationWindow.showShareMenu(Qt.point(p.x, p.y)) }
                    }
                }
                // Asking for the floor: not while the right is held already.
                Repeater {
                    model: [
                        { name: "wantShareButton", glyph: "\u2191", mode: "presenterMode", tip: qsTr("Want to share") },
                        { name: "wantSpeakButton", glyph: "\u266b", mode: "speakerMode", tip: qsTr("Want to speak") }
                    ]
                    Rectangle {
                        objectName: modelData.name
                        readonly property bool ready: typeof participantsModel !== "undefined" && participantsModel !== null
                                                      && typeof moderation !== "undefined" && moderation !== null
                        enabled: ready && !participantsModel[modelData.mode]
                        width: 30; height: 31; radius: 4
                        color: enabled && floorArea.containsMouse ? "#3a5573" : "#2c445c"
                        opacity: enabled ? 1.0 : 0.4
                        Text { textFormat: Text.PlainText; anchors.centerIn: parent; text: modelData.glyph; color: "#ffffff"; font.pixelSize: 16 }
                        MouseArea {
                            id: floorArea
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: modelData.name === "wantShareButton" ? moderation.wantShare() : moderation.wantSpeak()
                            onEntered: { var p = mapToItem(null, 0, height + 4); widget.showToolTip(p.x, p.y, 130, 30, page.tr(modelData.tip)) }
                            onExited: widget.hideToolTip()
                        }
                    }
                }
            }
            Text {
                objectName: "conferenceSharingName"
                textFormat: Text.PlainText
                anchors.left: leftButtons.right
                anchors.leftMargin: 10
                anchors.right: layouts.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                elide: Text.ElideRight
                text: communicationWindow.sharingWindowName
                color: "#a9c4e0"
                font.pixelSize: 12
            }
            Row {
                id: layouts
                objectName: "layoutButtons"
                anchors.right: duration.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                Repeater {
                    model: [
                        { name: "click", glyph: "\u261d", tip: qsTr("On click layout") },
                        { name: "speaker", glyph: "\u25a0", tip: qsTr("Speaker layout") },
                        { name: "auto", glyph: "A", tip: qsTr("Auto layout") },
                        { name: "grid", glyph: "\u2637", tip: qsTr("Grid layout") }
                    ]
                    Rectangle {
                        objectName: "layout_" + modelData.name
                        // Read once a conference shows: the first read asks the agent.
                        readonly property bool pressed: page.visible && communicationWindow.layout === modelData.name
                        width: 26; height: 26; radius: 3
                        color: pressed ? "#97d0f3" : "#2c445c"
                        Text {
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            text: modelData.glyph
                            color: parent.pressed ? "#1d2b3a" : "#ffffff"
                            font.pixelSize: 13
                        }
                        MouseArea {
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: communicationWindow.layout = modelData.name
                            onEntered: { var p = mapToItem(null, 0, height + 4); widget.showToolTip(p.x, p.y, 130, 30, page.tr(modelData.tip)) }
                            onExited: widget.hideToolTip()
                        }
                    }
                }
            }
            Text {
                id: duration
                objectName: "conferenceDuration"
                textFormat: Text.PlainText
                anchors.right: endCall.left
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                text: communicationWindow.durationInfo
                color: Pictures.pick(typeof font_color_call_time !== "undefined" ? font_color_call_time : "", "#97d0f3")
                font.pixelSize: 18
                font.family: "DejaVu Sans Mono"
            }
            Item {
                id: endCall
                objectName: "conferenceEndButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 48; height: 33
                Image {
                    anchors.centerIn: parent
                    source: skin.btEndCallUrl
                    opacity: endArea.pressed ? 0.7 : 1.0
                }
                MouseArea { id: endArea; anchors.fill: parent; onClicked: communicationWindow.closeCommunication(communicationWindow.currentPage, true) }
            }
        }
    }
    Rectangle {
        objectName: "conferencePanelToggle"
        anchors.left: callArea.right
        anchors.verticalCenter: parent.verticalCenter
        width: 12; height: 40; radius: 6
        color: Palette.buttonAlter
        border.color: Palette.frame
        Text { textFormat: Text.PlainText; anchors.centerIn: parent; text: page.panelShown ? "\u203a" : "\u2039"; color: Palette.mutedText }
        MouseArea {
            anchors.fill: parent
            onClicked: {
                communicationWindow.compactMode = page.panelShown
                if (page.panelShown) {
                    communicationWindow.setLocalVideoGeometry("localConfVideoRect")
                    communicationWindow.setVisibleLocalVideo(true)
                } else {
                    communicationWindow.setVisibleLocalVideo(false)
                }
                communicationWindow.setRemoteVideoGeometry("remoteConfVideoRect")
            }
        }
    }
    Item {
        id: rightPanel
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: page.panelShown ? localBlock.width + 10 : 0
        visible: width > 0
        clip: true
        Rectangle {
            id: localBlock
            x: 10
            width: 300
            height: 150
            color: "#ffffff"
            border.color: Palette.frame
            Text {
                id: ownName
                x: 8; y: 6
                width: parent.width - 16
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: communicationWindow.fullName
                color: Palette.text
                font.pixelSize: 12
                font.bold: true
            }
            Rectangle {
                id: localVideo
                x: 8
                anchors.top: ownName.bottom
                anchors.topMargin: 6
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 8
                width: parent.width / 2
                color: "#24374a"
                visible: page.panelShown
                // The video window lies over this placeholder.
                RectangleWidget {
                    objectName: "localConfVideoRect"
                    anchors.fill: parent
                    onHeightChanged: height <= 0 ? communicationWindow.setVisibleLocalVideo(false) : communicationWindow.setLocalVideoGeometry(objectName)
                    onWidthChanged: communicationWindow.setLocalVideoGeometry(objectName)
                }
            }
            Column {
                anchors.left: localVideo.right
                anchors.leftMargin: 8
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.top: localVideo.top
                spacing: 4
                DeviceToggle {
                    objectName: "confMicButton"
                    label: page.tr(qsTr("Microphone"))
                    on: mediaDeviceState.micOn
                    onToggled: if (mediaDeviceState.micOn !== on) mediaDeviceState.micOn = on
                }
                DeviceToggle {
                    objectName: "confSoundButton"
                    label: page.tr(qsTr("Sound"))
                    on: mediaDeviceState.soundOn
                    onToggled: if (mediaDeviceState.soundOn !== on) mediaDeviceState.soundOn = on
                }
                DeviceToggle {
                    objectName: "confSettingsButton"
                    label: page.tr(qsTr("Settings"))
                    on: false
                    onToggled: proxy.triggerAction("settingsID", "")
                }
            }
        }
        Column {
            id: sections
            x: 10
            anchors.top: localBlock.bottom
            anchors.topMargin: 8
            width: localBlock.width
            spacing: 4
            ExpandableItem {
                id: participants
                objectName: "conferenceParticipantsItem"
                width: parent.width
                name: page.tr(qsTr("Participants")) + " (" + participantList.count + ")"
                selected: true
                heightValue: Math.max(120, rightPanel.height - localBlock.height - 2 * 26 - 30)
                onSelectedChanged: if (selected) chatSection.selected = false
                Item {
                    width: participants.width
                    height: participants.heightValue
                    ListView {
                        id: participantList
                        objectName: "participantsList"
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.bottom: inviteButton.top
                        anchors.bottomMargin: 4
                        clip: true
                        model: typeof participantsModel !== "undefined" && participantsModel ? participantsModel : null
                        delegate: Rectangle {
                            objectName: "participant_" + model.jid
                            width: participantList.width
                            height: 26
                            color: index % 2 ? "#f4f7fa" : "#ffffff"
                            readonly property bool owner: typeof participantsModel !== "undefined" && participantsModel && participantsModel.ownerMode
                            readonly property bool moderator: typeof participantsModel !== "undefined" && participantsModel && participantsModel.moderatorMode
                            Image {
                                id: statusIcon
                                x: 6
                                anchors.verticalCenter: parent.verticalCenter
                                source: Pictures.statusImage(model.status_role)
                            }
                            Text {
                                objectName: "participantName"
                                anchors.left: statusIcon.right
                                anchors.leftMargin: 6
                                anchors.right: onHold.left
                                anchors.verticalCenter: parent.verticalCenter
                                elide: Text.ElideRight
                                textFormat: Text.PlainText
                                text: model.display || model.jid
                                color: Palette.text
                                font.pixelSize: 12
                                font.bold: model.isItMe === "1" || model.isItMe === true
                            }
                            Text {
                                id: onHold
                                objectName: "participantOnHold"
                                anchors.right: moderationButton.left
                                anchors.rightMargin: 4
                                anchors.verticalCenter: parent.verticalCenter
                                visible: model.banned === "1" && (parent.owner || parent.moderator)
                                width: visible ? implicitWidth : 0
                                textFormat: Text.PlainText
                                text: "\u23f8"
                                color: "#c07000"
                            }
                            Rectangle {
                                id: moderationButton
                                objectName: "moderationButton"
                                anchors.right: parent.right
                                anchors.rightMargin: 6
                                anchors.verticalCenter: parent.verticalCenter
                                width: visible ? 20 : 0; height: 20; radius: 3
                                visible: (model.moderator === "0" && parent.owner) || parent.moderator
                                enabled: typeof participantsModel !== "undefined" && participantsModel && participantsModel.moderationMenuReady
                                opacity: enabled ? 1.0 : 0.4
                                color: Palette.buttonAlter
                                border.color: Palette.frame
                                Text { textFormat: Text.PlainText; anchors.centerIn: parent; text: "\u2630"; color: Palette.text; font.pixelSize: 11 }
                                MouseArea {
                                    anchors.fill: parent
                                    onClicked: {
                                        var p = mapToItem(null, 0, parent.height)
                                        communicationWindow.showModerationMenu(model.jid, Qt.point(p.x, p.y))
                                    }
                                }
                            }
                        }
                    }
                    Button {
                        id: inviteButton
                        objectName: "inviteButton"
                        anchors.left: parent.left
                        anchors.bottom: parent.bottom
                        text: page.tr(qsTr("Invite"))
                        onClicked: communicationWindow.showInviteWindow()
                    }
                }
            }
            ExpandableItem {
                id: chatSection
                objectName: "chatExpandableItem"
                width: parent.width
                name: page.tr(qsTr("Chat"))
                heightValue: Math.max(120, rightPanel.height - localBlock.height - 2 * 26 - 30)
                onSelectedChanged: {
                    if (selected) participants.selected = false
                    communicationWindow.updateOpenChatJid()
                }
                ChatPanel {
                    objectName: "conferenceChatPanel"
                    width: chatSection.width
                    height: chatSection.heightValue
                    historyLinkVisible: false
                }
            }
        }
        Rectangle {
            objectName: "conferenceAlert"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            width: 290
            height: alertColumn.height + 16
            visible: agentOptions.alertVisibleFlag && page.panelShown && !page.reminderShown && popUpVisible === true && popUpMessage !== ""
            color: "#fff4e5"
            border.color: "#e0a040"
            radius: 4
            z: 10
            Column {
                id: alertColumn
                x: 8; y: 8
                width: parent.width - 16
                spacing: 6
                Text { textFormat: Text.PlainText; text: page.tr(qsTr("Warning")); font.bold: true; font.pixelSize: 12; color: Palette.text }
                Text { width: parent.width; wrapMode: Text.WordWrap; text: popUpMessage; textFormat: Text.PlainText; font.pixelSize: 12; color: Palette.text }
                Row {
                    spacing: 6
                    Repeater {
                        model: popUpButtonModel
                        Button { alter: true; text: model.display; onClicked: popUpWindow.popUpButtonClick(model.display) }
                    }
                }
            }
        }
    }
    // The end reminder of the owner's conference, at the foot of the side
    // panel where the alert goes: over the call area the native video
    // window would hide it and take its clicks.
    Rectangle {
        id: reminder
        objectName: "endReminder"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        width: 300
        height: reminderColumn.height + 20
        visible: page.reminderShown
        color: "#fff4e5"
        border.color: "#e0a040"
        radius: 4
        z: 20
        Column {
            id: reminderColumn
            x: 10; y: 10
            width: parent.width - 20
            spacing: 8
            Text { textFormat: Text.PlainText; text: page.tr(qsTr("Warning")); font.bold: true; font.pixelSize: 12; color: Palette.text }
            Text {
                objectName: "endReminderText"
                width: parent.width
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                text: page.tr(qsTr("The conference will end in 5 minutes"))
                font.pixelSize: 12
                color: Palette.text
            }
            Row {
                spacing: 6
                Button {
                    objectName: "prolongButton"
                    text: page.tr(qsTr("Prolong by 30 minutes"))
                    onClicked: { communicationWindow.reminderProlonged(); page.dismissReminder() }
                }
                Button {
                    objectName: "reminderCloseButton"
                    alter: true
                    text: page.tr(qsTr("Close"))
                    onClicked: page.dismissReminder()
                }
            }
        }
    }
}
