import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette

// The calls tab: the call history above the keypad (shown while SIP is on).
Item {
    id: view
    Rectangle {
        id: historyFrame
        objectName: "dialerHistory"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: keypad.visible ? keypad.top : parent.bottom
        anchors.margins: 6
        color: "#ffffff"
        border.color: Palette.frame
        HeadingText {
            id: historyTitle
            x: 8; y: 6
            text: qsTr("Call history") + widget.emptyString
        }
        CallHistoryListView {
            objectName: "callHistoryView"
            anchors.top: historyTitle.bottom
            anchors.topMargin: 6
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 1
            callModel: callsHistoryListModel
        }
    }
    DialerBox {
        id: keypad
        objectName: "dialerBox"
        visible: agentOptions.sipFlag
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 6
    }
}
