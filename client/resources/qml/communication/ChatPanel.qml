import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette
import "chatInfo.js" as ChatInfo

// The chat of the active tab: transcript, search field, input, emoticons
// and the send button. Unsent text is kept per chat address.
Item {
    id: panel
    property bool historyLinkVisible: true
    property string lastJid: ""
    property string noticeText: ""
    readonly property var chat: communicationWindow.chatModel
    function tr(text) { return text + widget.emptyString }

    function send() {
        if (input.text === "") return
        // A refused message stays in the input, with the reason shown.
        var refused = communicationWindow.sendMessage(input.text)
        noticeText = refused
        if (refused === "") input.text = ""
    }
    function insertAtCursor(text) {
        var at = Math.max(0, input.cursorPosition)
        input.insert(at, text)
        input.cursorPosition = at + text.length
    }
    function switchChat() {
        if (lastJid !== "") ChatInfo.updateChatInfo(lastJid, input.text, input.cursorPosition)
        lastJid = chat ? chat.jid : ""
        noticeText = ""
        var info = ChatInfo.getChatInfo(lastJid)
        input.text = info.text
        input.cursorPosition = Math.min(info.cursorPosition, input.length)
    }

    Connections {
        target: panel.chat
        // A new transcript, not a new message, switches the draft.
        function onSourceChanged() { panel.switchChat() }
    }
    Component.onCompleted: switchChat()
    onVisibleChanged: communicationWindow.updateOpenChatJid()

    Rectangle {
        id: transcript
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: inputFrame.top
        anchors.bottomMargin: 6
        color: "#ffffff"
        border.color: Palette.frame
        LinkText {
            id: historyLink
            objectName: "historyLink"
            anchors.right: parent.right
            anchors.rightMargin: 8
            y: 4
            visible: panel.historyLinkVisible
            text: panel.tr(qsTr("Message history"))
            onClicked: communicationWindow.openHistory()
        }
        ChatTranscript {
            id: chatView
            objectName: "chatView"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: historyLink.visible ? historyLink.bottom : parent.top
            anchors.bottom: notice.top
            anchors.margins: 4
            model: panel.chat ? panel.chat.source : null
        }
        Rectangle {
            id: notice
            objectName: "chatNotice"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: search.top
            anchors.margins: 4
            visible: panel.noticeText !== ""
            height: visible ? noticeLine.implicitHeight + 8 : 0
            color: "#fff3f0"
            border.color: "#d04020"
            Text {
                id: noticeLine
                objectName: "chatNoticeText"
                anchors.fill: parent
                anchors.margins: 4
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: panel.noticeText
                color: "#a02010"
                font.pixelSize: 12
            }
        }
        LineEdit {
            id: search
            objectName: "chatSearch"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: visible ? 6 : 0
            visible: communicationWindow.searchInputVisible
            height: visible ? 38 : 0
            placeholderText: panel.tr(qsTr("Search"))
            onTextChanged: if (panel.chat) panel.chat.searchFilter = text
            onVisibleChanged: if (!visible) text = ""
        }
    }

    Rectangle {
        id: inputFrame
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: bottomRow.top
        anchors.bottomMargin: 4
        readonly property int grown: Math.max(35, Math.min(input.contentHeight + 5, panel.height > 0 ? panel.height / 2 : 1e6))
        height: agentOptions.fieldSizeFlag ? grown + 8 : 60
        color: Palette.field
        border.color: input.activeFocus ? Palette.fieldFocus : Palette.fieldBorder
        Flickable {
            id: inputArea
            anchors.fill: parent
            anchors.margins: 4
            contentWidth: width
            contentHeight: input.contentHeight
            clip: true
            function ensureVisible(r) {
                if (contentY >= r.y) contentY = r.y
                else if (contentY + height <= r.y + r.height) contentY = r.y + r.height - height
            }
            TextEdit {
                id: input
                objectName: "chatInput"
                width: inputArea.width
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                selectByMouse: true
                font.family: "DejaVu Sans"
                font.pixelSize: 13
                color: Palette.text
                focus: true
                onCursorRectangleChanged: inputArea.ensureVisible(cursorRectangle)
                onActiveFocusChanged: if (activeFocus) picker.visible = false
                onTextChanged: {
                    if (text !== "" && !typing.running) {
                        typing.remembered = text
                        typing.start()
                    }
                }
                onSelectedTextChanged: {
                    if (agentOptions.autoCopyFlag && selectedText !== "") communicationWindow.selectedTextChanged(selectedText)
                }
                Keys.onReleased: {
                    if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter) return
                    var ctrl = event.modifiers & Qt.ControlModifier
                    if (agentOptions.enterFlag) {
                        if (ctrl) panel.insertAtCursor("\n")
                        else panel.send()
                    } else if (ctrl) {
                        panel.send()
                    }
                }
                Keys.onPressed: {
                    // Return that sends must not leave a line break behind.
                    if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                            && (agentOptions.enterFlag || (event.modifiers & Qt.ControlModifier)))
                        event.accepted = true
                }
                Component.onCompleted: communicationWindow.setTextEdit(input)
            }
        }
    }

    Timer {
        id: typing
        property string remembered: ""
        interval: 1000
        repeat: true
        onTriggered: {
            if (input.text === remembered) {
                communicationWindow.sendChatStatus(3)
                stop()
            } else {
                communicationWindow.sendChatStatus(2)
                remembered = input.text
            }
        }
    }

    Item {
        id: bottomRow
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 32
        SmallText {
            id: counter
            objectName: "characterCounter"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            visible: input.text !== "" && agentOptions.symbolCounterFlag
            text: input.length > 999 ? "999+" : String(input.length)
        }
        Rectangle {
            id: smile
            objectName: "emoticonButton"
            anchors.left: counter.visible ? counter.right : parent.left
            anchors.leftMargin: counter.visible ? 8 : 0
            anchors.verticalCenter: parent.verticalCenter
            width: 30; height: 26; radius: 4
            color: smileArea.containsMouse ? Palette.menuHover : Palette.buttonAlter
            Text { textFormat: Text.PlainText; anchors.centerIn: parent; text: "\u263a"; font.pixelSize: 16; color: Palette.mutedText }
            MouseArea { id: smileArea; anchors.fill: parent; hoverEnabled: true; onClicked: picker.visible = !picker.visible }
        }
        SmallText {
            anchors.left: smile.right
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            visible: smile.x + smile.width + 10 + implicitWidth < sendButton.x
            text: panel.tr(qsTr("New line: ctrl+enter"))
        }
        Button {
            id: sendButton
            objectName: "sendButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: panel.tr(qsTr("Send message"))
            onClicked: panel.send()
        }
    }

    Emoticons {
        id: picker
        objectName: "emoticonPicker"
        visible: false
        wide: panel.width > 460
        x: 0
        anchors.bottom: bottomRow.top
        anchors.bottomMargin: 2
        z: 5
        onSelected: {
            visible = false
            panel.insertAtCursor(key)
            input.forceActiveFocus()
        }
    }
}
