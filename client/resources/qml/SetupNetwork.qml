import QtQuick 2.15
import OptionsNetwork 1.0
import "elements"
import "elements/Palette.js" as Palette

// The network page: server, proxy and SIP gate, connection flags and the
// server-to-client bit-rate limit. Passwords go through the page's
// password operations, never through an option in the clear.
OptionsNetwork {
    id: page
    objectName: "OptionsNetwork"
    width: 520
    height: 520

    Connections {
        target: setupMain
        function onApplyClicked(className) { page.apply(className) }
    }

    Column {
        id: column
        width: parent.width
        spacing: 15

        HeadingText { text: qsTr("Network and security") + widget.emptyString }

        Row {
            spacing: 10
            Column {
                spacing: 10
                AgentText { text: qsTr("Server") + widget.emptyString }
                LineEdit {
                    id: server; objectName: "serverField"; width: 190; enabled: false
                    text: page.getOption("connection.domain") || ""
                    nextTab: serverPort.input
                }
            }
            Column {
                spacing: 10
                AgentText { text: qsTr("Port") + widget.emptyString }
                LineEdit {
                    id: serverPort; objectName: "serverPortField"; width: 80; enabled: false
                    text: page.getOption("connection.domain.port") || ""
                    nextTab: proxyServer.input
                }
            }
        }

        FieldGroup {
            width: page.width
            objectName: "proxyGroup"
            title: qsTr("Proxy") + widget.emptyString
            Row {
                x: 15; y: 16; spacing: 10
                Column {
                    spacing: 15
                    AgentText { text: qsTr("Proxy server") + widget.emptyString }
                    LineEdit {
                        id: proxyServer; objectName: "proxyServerField"; width: 142
                        text: page.getOption("connection.proxy.server") || ""
                        onTextChanged: page.optionsChanged("connection.proxy.server", text)
                        nextTab: proxyPort.input
                    }
                }
                Column {
                    spacing: 15
                    AgentText { text: qsTr("Port") + widget.emptyString }
                    LineEdit {
                        id: proxyPort; objectName: "proxyPortField"; width: 60
                        text: page.getOption("connection.proxy.server.port") || ""
                        onTextChanged: page.optionsChanged("connection.proxy.server.port", text)
                        nextTab: proxyLogin.input
                    }
                }
                Column {
                    spacing: 15
                    AgentText { text: qsTr("Login") + widget.emptyString }
                    LineEdit {
                        id: proxyLogin; objectName: "proxyLoginField"; width: 92
                        text: page.getOption("connection.proxy.login") || ""
                        onTextChanged: page.optionsChanged("connection.proxy.login", text)
                        nextTab: proxyPassword.input
                    }
                }
                Column {
                    spacing: 15
                    AgentText { text: qsTr("Password") + widget.emptyString }
                    LineEdit {
                        id: proxyPassword; objectName: "proxyPasswordField"
                        width: page.width - 15 - x - 15 - 142 - 60 - 92 - 30
                        echoMode: TextInput.Password
                        text: page.getProxyPassword()
                        onTextChanged: page.setProxyPassword(text)
                        nextTab: sipServer.input
                    }
                }
            }
        }

        FieldGroup {
            width: page.width
            objectName: "sipGroup"
            title: qsTr("SIP Gate") + widget.emptyString
            visible: typeof agentOptions !== "undefined" && agentOptions.sipFlag
            Row {
                x: 15; y: 16; spacing: 10
                Column {
                    spacing: 15
                    AgentText { text: qsTr("Gate address") + widget.emptyString }
                    LineEdit {
                        id: sipServer; objectName: "sipServerField"; width: 172
                        text: page.getOption("connection.sip.server") || ""
                        onTextChanged: page.optionsChanged("connection.sip.server", text)
                        nextTab: sipLogin.input
                    }
                }
                Column {
                    spacing: 15
                    AgentText { text: qsTr("Login") + widget.emptyString }
                    LineEdit {
                        id: sipLogin; objectName: "sipLoginField"; width: 132
                        text: page.getOption("connection.sip.login") || ""
                        onTextChanged: page.optionsChanged("connection.sip.login", text)
                        nextTab: sipPassword.input
                    }
                }
                Column {
                    spacing: 15
                    AgentText { text: qsTr("Password") + widget.emptyString }
                    LineEdit {
                        id: sipPassword; objectName: "sipPasswordField"; width: 150
                        echoMode: TextInput.Password
                        text: page.getSipPassword()
                        onTextChanged: page.setSipPassword(text)
                    }
                }
            }
        }

        Column {
            spacing: 7
            CheckBox {
                objectName: "compressCheck"
                text: qsTr("Compress traffic if possible") + widget.emptyString
                checked: page.getOption("connection.compress") === true
                onClicked: page.optionsChanged("connection.compress", checked)
            }
            CheckBox {
                objectName: "reconnectCheck"
                text: qsTr("Maintain connection while Parlavo Desk is not active") + widget.emptyString
                checked: page.getOption("connection.reconnect") === true
                onClicked: page.optionsChanged("connection.reconnect", checked)
            }
            CheckBox {
                objectName: "encryptCheck"
                focus: true
                text: qsTr("Encrypt connection") + widget.emptyString
                checked: page.getOption("connection.encrypt") === true
                onClicked: page.optionsChanged("connection.encrypt", checked)
            }
            CheckBox {
                objectName: "cookiesCheck"
                visible: skin.extendedViewFlag
                text: qsTr("Allow keep cookie for auto site authorization") + widget.emptyString
                checked: page.getOption("connection.cookies") === true
                onClicked: page.optionsChanged("connection.cookies", checked)
            }
        }

        Column {
            spacing: 10
            CheckBox {
                id: limit
                objectName: "limitCheck"
                text: qsTr("Limit the server-to-client bitrate to: ") + widget.emptyString
                checked: String(page.getOption("call.video_max_kbps")) !== "0"
                onClicked: if (!checked) limitField.text = "0"
            }
            Row {
                x: 20; spacing: 10
                LineEdit {
                    id: limitField
                    objectName: "limitField"
                    width: 70
                    enabled: limit.checked
                    // Whole numbers 0 to 1000000; a key that would pass it is refused.
                    validator: RegularExpressionValidator { regularExpression: /1000000|[0-9]{0,6}/ }
                    text: String(page.getOptionInt("call.video_max_kbps"))
                    onTextChanged: page.optionsChanged("call.video_max_kbps", text)
                }
                AgentText { anchors.verticalCenter: parent.verticalCenter; text: "kbps" }
            }
        }
    }
}
