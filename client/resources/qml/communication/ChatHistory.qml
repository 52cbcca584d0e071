import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette
import "../contacts"
import "../contacts/Pictures.js" as Pictures
import "../conferences"

// The chat history: contacts on the left, the chosen transcript on the
// right, a date range and a text search.
FocusScope {
    id: root
    objectName: "chatHistoryRoot"
    width: 761
    height: 560
    function tr(text) { return text + widget.emptyString }
    readonly property string today: Qt.formatDate(new Date(), "dd/MM/yyyy")

    Window {
        anchors.fill: parent
        ToolBarButtons {
            anchors.right: parent.topWindow.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.topWindow.verticalCenter
        }
        Row {
            anchors.left: parent.topWindow.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.topWindow.verticalCenter
            spacing: 6
            Logo { objectName: "titleLogo"; height: 24; width: 24; source: Pictures.logo() }
            TitleText { text: "\u2014 " + root.tr(qsTr("Chat history")) }
        }
    }
    Rectangle {
        id: contacts
        x: 12
        anchors.top: parent.top
        anchors.topMargin: 52
        width: 300
        anchors.bottom: filters.top
        anchors.bottomMargin: 8
        color: "#ffffff"
        border.color: Palette.frame
        ListView {
            id: list
            objectName: "historyContacts"
            anchors.fill: parent
            anchors.margins: 4
            clip: true
            model: rosterModel
            delegate: Rectangle {
                width: list.width
                height: 28
                color: model.jid === rosterModel.selectedContact ? Palette.menuHover : "transparent"
                Image {
                    id: ball
                    x: 6
                    anchors.verticalCenter: parent.verticalCenter
                    source: Pictures.statusImage(model.contact_status)
                }
                Text {
                    anchors.left: ball.right
                    anchors.leftMargin: 8
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: model.name
                    color: Palette.text
                    font.pixelSize: 13
                    font.family: "DejaVu Sans"
                }
                MouseArea { anchors.fill: parent; onClicked: rosterModel.selectedContact = model.jid }
            }
        }
    }
    Column {
        id: filters
        x: 12
        width: 300
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        spacing: 8
        CheckBox {
            objectName: "dateFilterBox"
            text: root.tr(qsTr("Arrange by the time of conversation"))
            onClicked: historyWindow.setDateFilter(checked)
        }
        Row {
            spacing: 6
            SmallText { anchors.verticalCenter: parent.verticalCenter; text: root.tr(qsTr("From")) }
            Calendar { objectName: "dateStart"; width: 120; textSize: 19; sizeMode: "small"; text: root.today; onTextChanged: historyWindow.setDateStart(text) }
            SmallText { anchors.verticalCenter: parent.verticalCenter; text: root.tr(qsTr("to")) }
            Calendar { objectName: "dateFinish"; width: 120; textSize: 19; sizeMode: "small"; text: root.today; onTextChanged: historyWindow.setDateFinish(text) }
        }
    }
    Rectangle {
        id: transcript
        anchors.left: contacts.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.top: contacts.top
        anchors.bottom: callsBox.top
        anchors.bottomMargin: 8
        color: "#ffffff"
        border.color: Palette.frame
        // The skin's chat frame.
        BorderImage {
            objectName: "historyFrame"
            anchors.fill: parent
            border { left: 10; top: 10; right: 10; bottom: 10 }
            source: Pictures.pick(typeof url_chat_frame !== "undefined" ? url_chat_frame : "", "")
        }
        ChatView {
            objectName: "historyView"
            anchors.fill: parent
            anchors.margins: 4
            text: chatModel.historyText
        }
    }
    Rectangle {
        id: callsBox
        objectName: "historyCalls"
        anchors.left: transcript.left
        anchors.right: transcript.right
        anchors.bottom: search.top
        anchors.bottomMargin: 8
        height: 120
        color: "#ffffff"
        border.color: Palette.frame
        SmallText {
            id: callsTitle
            x: 8; y: 4
            text: root.tr(qsTr("Calls"))
        }
        CallHistoryListView {
            anchors.top: callsTitle.bottom
            anchors.topMargin: 4
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 1
            callModel: contactCallsModel
            menuEnabled: false
        }
    }
    LineEdit {
        id: search
        objectName: "historySearch"
        anchors.left: transcript.left
        anchors.right: transcript.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        height: 28
        placeholderText: root.tr(qsTr("Search"))
        onTextChanged: historyWindow.setSearchFilter(text)
    }
}
