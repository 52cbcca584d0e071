import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette

// The transcript: read-only rich text that scrolls to the newest message.
Item {
    id: view
    property string text: ""
    property bool newestLast: typeof agentOptions !== "undefined" && agentOptions.chatDirectionFlag

    Flickable {
        id: area
        objectName: "chatViewArea"
        anchors.fill: parent
        anchors.rightMargin: 10
        contentWidth: width
        contentHeight: body.paintedHeight + 8
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        TextEdit {
            id: body
            objectName: "chatViewText"
            x: 4; y: 4
            width: area.width - 8
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.RichText
            wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
            font.family: "DejaVu Sans"
            font.pixelSize: 13
            color: Palette.text
            text: view.text
            onLinkActivated: Qt.openUrlExternally(link)
            onSelectedTextChanged: {
                if (agentOptions.autoCopyFlag && selectedText !== "" && typeof communicationWindow !== "undefined") communicationWindow.selectedTextChanged(selectedText)
            }
            onTextChanged: Qt.callLater(view.scrollToNewest)
        }
    }
    ScrollBar {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 8
        scrollArea: area
    }
    function scrollToNewest() {
        area.contentY = newestLast ? Math.max(0, area.contentHeight - area.height) : 0
    }
}
