import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette

// The live transcript of a chat: one row per message, made only for the
// rows in sight, so that a new message adds one row and the log is never
// laid out again. Typing notices sit below the log. Scrolling to the
// oldest row asks the model for older messages from the store.
Item {
    id: view
    property var model: null
    readonly property bool newestLast: typeof agentOptions !== "undefined" && agentOptions.chatDirectionFlag
    property int fontSize: 13

    ListView {
        id: list
        objectName: "chatTranscriptList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.top: parent.top
        anchors.bottom: typing.top
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: view.model
        property int countBeforeOlder: -1
        // The reader is at the newest row and the view keeps it there; only
        // the reader's own moves (drag, flick, wheel, scroll bar) change it.
        property bool followNewest: true
        readonly property bool atNewest: view.newestLast ? atYEnd : atYBeginning
        onMovementEnded: checkPosition()
        onContentYChanged: if (scrollBar.pressed) Qt.callLater(list.checkPosition)
        onContentHeightChanged: if (followNewest && !moving) Qt.callLater(list.showNewest)
        onOriginYChanged: if (followNewest && !moving) Qt.callLater(list.showNewest)
        // At the oldest row it asks for more, back at the newest memory shrinks.
        function checkPosition() {
            if (!view.model) return
            followNewest = atNewest
            const atOldest = view.newestLast ? atYBeginning : atYEnd
            if (atNewest) view.model.keepNewest()
            else if (atOldest && view.model.hasOlder && countBeforeOlder < 0) {
                countBeforeOlder = count
                view.model.loadOlder()
            }
        }
        onCountChanged: {
            if (countBeforeOlder >= 0 && count > countBeforeOlder) {
                // Older rows came in: stay at the row that was first.
                if (view.newestLast) positionViewAtIndex(count - countBeforeOlder, ListView.Beginning)
                countBeforeOlder = -1
            }
        }
        Connections {
            target: view.model
            // A reader at the newest row stays there as rows come; one
            // reading older rows is left alone.
            function onRowsInserted() { if (list.followNewest && list.countBeforeOlder < 0) Qt.callLater(list.showNewest) }
            function onModelReset() { if (list.followNewest && list.countBeforeOlder < 0) Qt.callLater(list.showNewest) }
        }
        function showNewest() {
            // The rows just inserted or removed are placed first.
            forceLayout()
            if (count === 0) return
            if (view.newestLast) positionViewAtIndex(count - 1, ListView.End)
            else positionViewAtIndex(0, ListView.Beginning)
        }
        delegate: Column {
            id: row
            objectName: "chatRow_" + index
            width: list.width
            spacing: 1
            Text {
                objectName: "chatDay"
                visible: model.dayStart
                width: parent.width
                horizontalAlignment: Text.AlignRight
                textFormat: Text.PlainText
                text: model.day
                color: Palette.mutedText
                font.family: "DejaVu Sans"
                font.pixelSize: view.fontSize - 2
            }
            Text {
                objectName: "chatSender"
                visible: model.groupStart
                width: parent.width
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: "[" + model.time + "] " + (model.name !== "" ? model.name : model.jid) + ":"
                color: model.colorName
                font.family: "DejaVu Sans"
                font.bold: true
                font.pixelSize: view.fontSize
            }
            // The message as the client renders it (every peer text escaped);
            // a file offer shows its name as plain text.
            TextEdit {
                objectName: "chatMessageText"
                width: parent.width
                readOnly: true
                selectByMouse: true
                textFormat: model.messageType === 0 ? TextEdit.RichText : TextEdit.PlainText
                wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                font.family: "DejaVu Sans"
                font.pixelSize: view.fontSize
                color: Palette.text
                text: model.message
                onLinkActivated: Qt.openUrlExternally(link)
                onSelectedTextChanged: {
                    if (agentOptions.autoCopyFlag && selectedText !== "" && typeof communicationWindow !== "undefined") communicationWindow.selectedTextChanged(selectedText)
                }
            }
            // A file: its progress, its state and the answers to it. Its
            // sender (role jid) is the chat's contact for a file that comes
            // in. The record's first counter (fileProgress) is the file's
            // size, the second (fileSize) the bytes done.
            Row {
                id: fileRow
                objectName: "chatFileRow"
                visible: model.messageType === 1
                height: visible ? implicitHeight : 0
                spacing: 10
                readonly property bool incoming: view.model !== null && model.jid === view.model.jid
                readonly property int phase: model.messageType === 1 ? model.fileState : -1
                readonly property real total: model.messageType === 1 ? model.fileProgress : 0
                readonly property real done: model.messageType === 1 ? model.fileSize : 0
                // The bar's own green, found by the end-to-end test.
                readonly property color barColor: "#2e9d4e"
                function megabytes(n) { return (n / 1048576).toFixed(1) + " MB" }
                Rectangle {
                    objectName: "chatFileBar"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 162
                    height: 12
                    color: "#ffffff"
                    border.color: fileRow.barColor
                    Rectangle {
                        x: 1
                        y: 1
                        height: parent.height - 2
                        width: 160 * (fileRow.phase === 3 ? 1 : fileRow.total > 0 ? Math.min(1, fileRow.done / fileRow.total) : 0)
                        color: fileRow.barColor
                    }
                }
                LinkText {
                    objectName: "chatFileAccept"
                    visible: fileRow.incoming && fileRow.phase === 1
                    text: qsTr("Accept")
                    onClicked: view.model.acceptFile(model.fileId)
                }
                LinkText {
                    objectName: "chatFileCancel"
                    visible: fileRow.phase === 0 || fileRow.phase === 1
                    text: qsTr("Cancel")
                    onClicked: view.model.cancelFile(model.fileId)
                }
                Text {
                    objectName: "chatFileState"
                    textFormat: Text.PlainText
                    color: Palette.mutedText
                    font.family: "DejaVu Sans"
                    font.pixelSize: view.fontSize - 1
                    text: fileRow.phase === 1 ? (fileRow.incoming ? qsTr("Offered, %1").arg(fileRow.megabytes(fileRow.total))
                                                                   : qsTr("Waiting for an answer"))
                        : fileRow.phase === 0 ? qsTr("%1 of %2").arg(fileRow.megabytes(fileRow.done)).arg(fileRow.megabytes(fileRow.total))
                        : fileRow.phase === 3 ? (fileRow.incoming ? qsTr("Received, %1") : qsTr("Sent, %1")).arg(fileRow.megabytes(fileRow.total))
                        : fileRow.phase === 2 ? qsTr("Cancelled")
                        : fileRow.phase === 4 ? qsTr("Failed") : ""
                }
            }
        }
    }
    ScrollBar {
        id: scrollBar
        objectName: "chatScrollBar"
        anchors.right: parent.right
        anchors.top: list.top
        anchors.bottom: list.bottom
        width: 8
        scrollArea: list
    }
    Text {
        id: typing
        objectName: "chatTypingText"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: text === "" ? 0 : implicitHeight
        textFormat: Text.PlainText
        text: view.model ? view.model.typingText : ""
        color: Palette.mutedText
        font.family: "DejaVu Sans"
        font.italic: true
        font.pixelSize: view.fontSize - 1
    }
}
