import QtQuick 2.15
import "elements"
import "elements/Palette.js" as Palette

// Connection settings scene; the window object reads and writes the root properties.
FocusScope {
    id: root
    width: 600
    height: 500
    focus: true

    property alias server: serverField.text
    property alias serverPort: serverPortField.text
    property alias proxy: proxyField.text
    property alias proxyPort: proxyPortField.text
    property alias login: proxyLoginField.text
    property alias password: proxyPasswordField.text
    property alias compress: compressCheck.checked
    property alias reconnect: reconnectCheck.checked
    property alias encrypt: encryptCheck.checked
    property alias cookies: cookiesCheck.checked

    Keys.onEscapePressed: widget.hide()
    Keys.onReturnPressed: connectionSetupWindow.save()
    Keys.onEnterPressed: connectionSetupWindow.save()

    Window {
        id: frame
        anchors.fill: parent
        title: qsTr("Connection settings") + widget.emptyString

        ToolBarButtons {
            objectName: "connectionToolBar"
            anchors.right: parent.topWindow.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.topWindow.verticalCenter
            expandVisible: false
        }

        Column {
            id: content
            anchors.left: parent.leftWindow.right
            anchors.right: parent.rightWindow.left
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            anchors.top: parent.topWindow.bottom
            anchors.topMargin: 10
            spacing: 8

            Row {
                spacing: 8
                Rectangle { width: 14; height: 3; color: Palette.button; anchors.verticalCenter: parent.verticalCenter }
                HeadingText { text: qsTr("Connection Settings") + widget.emptyString }
            }

            Row {
                spacing: 12
                Column {
                    spacing: 3
                    AgentText { text: qsTr("Server") + widget.emptyString }
                    LineEdit { id: serverField; objectName: "serverField"; width: 360; nextTab: serverPortField.input }
                }
                Column {
                    spacing: 3
                    AgentText { text: qsTr("Port") + widget.emptyString }
                    LineEdit {
                        id: serverPortField
                        objectName: "serverPortField"
                        width: 90
                        validator: RegularExpressionValidator { regularExpression: /[0-9]{0,5}/ }
                        nextTab: proxyField.input
                    }
                }
            }

            Rectangle {
                objectName: "proxyGroup"
                width: content.width
                height: proxyGrid.height + 34
                radius: 4
                color: "transparent"
                border.color: Palette.frame
                AgentText {
                    x: 10; y: 6
                    text: qsTr("Proxy") + widget.emptyString
                    font.bold: true
                }
                Grid {
                    id: proxyGrid
                    x: 10; y: 26
                    columns: 2
                    columnSpacing: 12
                    rowSpacing: 4
                    Column {
                        spacing: 3
                        AgentText { text: qsTr("Proxy server") + widget.emptyString }
                        LineEdit { id: proxyField; objectName: "proxyField"; width: 348; nextTab: proxyPortField.input }
                    }
                    Column {
                        spacing: 3
                        AgentText { text: qsTr("Port") + widget.emptyString }
                        LineEdit {
                            id: proxyPortField
                            objectName: "proxyPortField"
                            width: 90
                            validator: RegularExpressionValidator { regularExpression: /[0-9]{0,5}/ }
                            nextTab: proxyLoginField.input
                        }
                    }
                    Column {
                        spacing: 3
                        AgentText { text: qsTr("Login") + widget.emptyString }
                        LineEdit { id: proxyLoginField; objectName: "proxyLoginField"; width: 348; nextTab: proxyPasswordField.input }
                    }
                    Column {
                        spacing: 3
                        AgentText { text: qsTr("Password") + widget.emptyString }
                        LineEdit {
                            id: proxyPasswordField
                            objectName: "proxyPasswordField"
                            width: 90
                            echoMode: TextInput.Password
                        }
                    }
                }
            }

            CheckBox { id: compressCheck; objectName: "compressCheck"; width: content.width
                       text: qsTr("Compress traffic if possible") + widget.emptyString }
            CheckBox { id: reconnectCheck; objectName: "reconnectCheck"; width: content.width
                       text: qsTr("Reconnect when Parlavo Desk is not active") + widget.emptyString }
            CheckBox { id: encryptCheck; objectName: "encryptCheck"; width: content.width
                       text: qsTr("Encrypt the connection") + widget.emptyString }
            CheckBox {
                id: cookiesCheck
                objectName: "cookiesCheck"
                width: content.width
                // The skin object's extended-view flag.
                visible: typeof skin !== "undefined" && !!skin && skin.extendedViewFlag
                text: qsTr("Allow storing cookies to automatically log on the site") + widget.emptyString
            }
        }

        Row {
            anchors.right: parent.rightWindow.left
            anchors.rightMargin: 8
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12
            spacing: 10
            Button {
                objectName: "cancelButton"
                alter: true
                text: qsTr("Cancel") + widget.emptyString
                onClicked: widget.hide()
            }
            Button {
                objectName: "saveButton"
                text: qsTr("Save") + widget.emptyString
                onClicked: connectionSetupWindow.save()
            }
        }
    }
}
