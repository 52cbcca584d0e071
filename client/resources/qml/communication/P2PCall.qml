import QtQuick 2.15
import RectangleWidget 1.0
import "../elements"
import "../elements/Palette.js" as Palette
import "../contacts/Pictures.js" as Pictures

// The page of a running one-to-one call: the remote video area with the
// time and end-call button, and on the right the own video, the device
// switches, the peer and the call's chat.
Item {
    id: page
    objectName: "p2pCallPage"
    width: 900
    height: 650
    property bool panelShown: true
    function tr(text) { return text + widget.emptyString }
    function stateText(state) {
        if (state === 1) return page.tr(qsTr("Calling..."))
        if (state === 4) return page.tr(qsTr("On hold"))
        if (state === 6) return communicationWindow.callEndReason
        return page.tr(qsTr("Talking"))
    }

    Rectangle {
        id: callArea
        objectName: "callArea"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: rightPanel.left
        anchors.rightMargin: 14
        color: "#1d2b3a"
        radius: skin.callBackgroundRadius
        // The skin's call background.
        BorderImage {
            objectName: "callBackground"
            anchors.fill: parent
            border { left: 10; top: 10; right: 10; bottom: 10 }
            source: skin.callBackgroundUrl
        }
        Rectangle {
            id: remote
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: bottomRow.top
            anchors.margins: 20
            color: "#24374a"
            Column {
                anchors.centerIn: parent
                spacing: 8
                Text {
                    objectName: "peerName"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: communicationWindow.contactFullName
                    textFormat: Text.PlainText
                    color: "#ffffff"
                    font.pixelSize: 22
                    font.family: "DejaVu Sans"
                }
                Text {
                    objectName: "callState"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(implicitWidth, remote.width - 20)
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    textFormat: Text.PlainText
                    text: page.stateText(communicationWindow.callState)
                    color: communicationWindow.callState === 6 ? "#ff8a80" : communicationWindow.callState === 4 ? "#f0c050" : "#a9c4e0"
                    font.pixelSize: 15
                    font.family: "DejaVu Sans"
                }
            }
            // The video window lies over this placeholder.
            RectangleWidget {
                objectName: "remoteP2PVideoRect"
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
            anchors.margins: 20
            height: 33
            Rectangle {
                id: fullButton
                objectName: "fullScreenButton"
                width: 30; height: 31; radius: 4
                anchors.verticalCenter: parent.verticalCenter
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
                objectName: "callShareButton"
                width: 30; height: 31; radius: 4
                anchors.left: fullButton.right
                anchors.leftMargin: 6
                anchors.verticalCenter: parent.verticalCenter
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
            Text {
                textFormat: Text.PlainText
                anchors.left: shareButton.right
                anchors.leftMargin: 10
                anchors.right: duration.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                elide: Text.ElideRight
                text: communicationWindow.sharingWindowName
                color: "#a9c4e0"
                font.pixelSize: 12
            }
            Text {
                id: duration
                textFormat: Text.PlainText
                objectName: "callDuration"
                anchors.right: endCall.left
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                text: communicationWindow.durationInfo
                // The skin's call-time font.
                color: Pictures.pick(typeof font_color_call_time !== "undefined" ? font_color_call_time : "", "#97d0f3")
                font.pixelSize: typeof font_size_call_time !== "undefined" && font_size_call_time > 0 ? font_size_call_time + 4 : 18
                font.family: Pictures.pick(typeof font_family_call_time !== "undefined" ? font_family_call_time : "", "DejaVu Sans Mono")
                font.bold: typeof font_bold_call_time !== "undefined" ? font_bold_call_time : false
            }
            Item {
                id: endCall
                objectName: "endCallButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 48; height: 33
                // The skin's end-call button.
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
        objectName: "panelToggle"
        anchors.left: callArea.right
        anchors.verticalCenter: parent.verticalCenter
        width: 12; height: 40; radius: 6
        color: Palette.buttonAlter
        border.color: Palette.frame
        Text { textFormat: Text.PlainText; anchors.centerIn: parent; text: page.panelShown ? "\u203a" : "\u2039"; color: Palette.mutedText }
        MouseArea {
            anchors.fill: parent
            onClicked: {
                page.panelShown = !page.panelShown
                if (page.panelShown) {
                    communicationWindow.setLocalVideoGeometry("localP2PVideoRect")
                    communicationWindow.setVisibleLocalVideo(true)
                } else {
                    communicationWindow.setVisibleLocalVideo(false)
                }
                communicationWindow.setRemoteVideoGeometry("remoteP2PVideoRect")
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
            objectName: "localBlock"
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
                Text {
                    objectName: "videoBusyText"
                    textFormat: Text.PlainText
                    anchors.fill: parent
                    anchors.margins: 4
                    visible: mediaDeviceState.videoBusy
                    wrapMode: Text.WordWrap
                    color: "#ffffff"
                    font.pixelSize: 10
                    text: page.tr(qsTr("Can't start video. Try closing other programs that might be using your webcam."))
                }
                // The video window lies over this placeholder.
                RectangleWidget {
                    objectName: "localP2PVideoRect"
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
                    objectName: "micButton"
                    label: page.tr(qsTr("Microphone"))
                    on: mediaDeviceState.micOn
                    onToggled: if (mediaDeviceState.micOn !== on) mediaDeviceState.micOn = on
                }
                DeviceToggle {
                    objectName: "soundButton"
                    label: page.tr(qsTr("Sound"))
                    on: mediaDeviceState.soundOn
                    onToggled: if (mediaDeviceState.soundOn !== on) mediaDeviceState.soundOn = on
                }
                DeviceToggle {
                    objectName: "videoButton"
                    label: page.tr(qsTr("Video"))
                    on: mediaDeviceState.videoOn
                    onToggled: if (mediaDeviceState.videoOn !== on) mediaDeviceState.videoOn = on
                }
                DeviceToggle {
                    objectName: "settingsButton"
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
                objectName: "participantsExpandableItem"
                width: parent.width
                name: page.tr(qsTr("Participants"))
                selected: true
                heightValue: 120
                onSelectedChanged: if (selected) chatSection.selected = false
                Item {
                    width: participants.width
                    height: 120
                    // The peer's picture in the skin's avatar frame.
                    Image {
                        objectName: "peerAvatarFrame"
                        x: 4; y: 4
                        width: 108; height: 108
                        source: Pictures.pick(typeof url_chat_avatar_frame !== "undefined" ? url_chat_avatar_frame : "",
                                              "qrc:/qml/images/chat/frame_avatar_p2p_chat.png")
                    }
                    Image {
                        id: peerAvatar
                        objectName: "peerAvatar"
                        x: 8; y: 8
                        width: 100; height: 100
                        fillMode: Image.PreserveAspectFit
                        source: communicationWindow.contactAvatarUrl
                    }
                    Image {
                        id: peerStatus
                        anchors.left: peerAvatar.right
                        anchors.leftMargin: 10
                        anchors.verticalCenter: peerName.verticalCenter
                        source: Pictures.statusImage(communicationWindow.contactStatus)
                    }
                    Text {
                        id: peerName
                        anchors.left: peerStatus.right
                        anchors.leftMargin: 6
                        anchors.right: parent.right
                        y: 16
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        text: communicationWindow.contactFullName
                        color: Palette.text
                        font.pixelSize: 13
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
                    objectName: "callChatPanel"
                    width: chatSection.width
                    height: chatSection.heightValue
                    historyLinkVisible: false
                }
            }
        }
        Rectangle {
            objectName: "chatBadge"
            x: sections.x + chatSection.width - width - 8
            y: sections.y + chatSection.y + 4
            z: 3
            visible: communicationWindow.notificationCount !== 0
            width: Math.max(18, badgeText.implicitWidth + 8); height: 18; radius: 9
            color: "#d64541"
            Text {
                id: badgeText
                textFormat: Text.PlainText
                objectName: "chatBadgeText"
                anchors.centerIn: parent
                text: communicationWindow.notificationCount > 99 ? "99+" : String(communicationWindow.notificationCount)
                color: "#ffffff"
                font.pixelSize: 10
                font.bold: true
            }
        }
        Rectangle {
            id: alert
            objectName: "callAlert"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            width: 290
            height: alertColumn.height + 16
            visible: agentOptions.alertVisibleFlag && page.panelShown && popUpVisible === true && popUpMessage !== ""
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
}
