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
            objectName: "dialerHistoryTitle"
            x: 8; y: 6
            // The skin's call-history heading font.
            color: typeof font_color_call_history_header !== "undefined" && String(font_color_call_history_header) !== "" ? String(font_color_call_history_header) : Palette.text
            font.family: typeof font_family_call_history_header !== "undefined" && String(font_family_call_history_header) !== "" ? String(font_family_call_history_header) : "DejaVu Sans"
            font.pixelSize: typeof font_size_call_history_header !== "undefined" && font_size_call_history_header > 0 ? font_size_call_history_header : 14
            font.bold: typeof font_bold_call_history_header !== "undefined" && String(font_bold_call_history_header) !== "" ? font_bold_call_history_header : true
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
