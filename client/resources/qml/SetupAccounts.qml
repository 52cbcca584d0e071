import QtQuick 2.15
import "elements"
import "elements/Palette.js" as Palette

// The accounts page: forms for three kinds of outside messaging accounts.
// Nothing behind it yet: it reads, records and sends no option.
Item {
    id: page
    objectName: "OptionsAccounts"
    width: 520
    height: 420

    property int kind: 0
    readonly property var kinds: [
        {name: qsTr("ZUV"), heading: qsTr("Enter your ZUV account information"), account: qsTr("Account ZUV"), domain: "@zuv.example", link: true},
        {name: qsTr("GTalk"), heading: qsTr("Enter your Google account information"), account: qsTr("Account Google"), domain: "@gmail.example", link: true},
        {name: qsTr("XMPP(Jabber)"), heading: qsTr("Enter your Jabber account information"), account: qsTr("Account Jabber"), domain: "", link: false}]

    HeadingText {
        id: heading
        text: qsTr("Accounts") + widget.emptyString
    }

    Column {
        id: kindList
        anchors.top: heading.bottom
        anchors.topMargin: 15
        width: page.width / 5
        spacing: 5
        Repeater {
            model: page.kinds.length
            Button {
                objectName: "accountKind" + index
                alter: page.kind !== index
                width: page.width / 6
                height: 30
                text: page.kinds[index].name + widget.emptyString
                onClicked: page.kind = index
            }
        }
    }

    Rectangle {
        id: form
        objectName: "accountForm"
        anchors.top: kindList.top
        anchors.left: kindList.right
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        border.width: 1
        border.color: Palette.frame
        color: "#ffffff"
        readonly property var info: page.kinds[page.kind]

        Column {
            x: 10; y: 10
            width: form.width - 20
            spacing: 10
            AgentText {
                objectName: "accountHeading"
                font.bold: true
                font.pixelSize: 14
                text: form.info.heading + widget.emptyString
            }
            Row {
                spacing: 5
                AgentText { width: form.width / 3; font.bold: true; anchors.verticalCenter: parent.verticalCenter; text: form.info.account + widget.emptyString }
                LineEdit { objectName: "accountField"; width: form.info.domain !== "" ? form.width / 3 : form.width / 2 }
                AgentText { visible: form.info.domain !== ""; font.bold: true; anchors.verticalCenter: parent.verticalCenter; text: form.info.domain }
            }
            Row {
                spacing: 5
                AgentText { width: form.width / 3; font.bold: true; anchors.verticalCenter: parent.verticalCenter; text: qsTr("Password") + widget.emptyString }
                LineEdit { objectName: "accountPasswordField"; width: form.width / 2; echoMode: TextInput.Password }
            }
            Row {
                visible: form.info.link
                AgentText { width: form.width / 3; text: " " }
                LinkText { objectName: "rememberLink"; text: qsTr("Don't remember") + widget.emptyString }
            }
            Button {
                objectName: "connectButton"
                width: form.width / 4
                height: 40
                enabled: false
                text: qsTr("Connect") + widget.emptyString
            }
            AgentText {
                objectName: "notAvailableNote"
                text: qsTr("Not available in this version") + widget.emptyString
                color: Palette.mutedText
            }
        }
    }
}
