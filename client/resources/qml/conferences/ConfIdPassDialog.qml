import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette
import "../contacts/Pictures.js" as Pictures

// A conference by its join link or by identifier and password.
FocusScope {
    id: root
    objectName: "confIdPassRoot"
    width: 490
    height: 360
    function tr(text) { return text + widget.emptyString }

    readonly property string joinPath: "/service/join/?"
    readonly property string language: widget.emptyString + qsTranslate("ConferenceIdPassDialog", "en")
    property bool linkMode: false
    property bool idMode: false
    property bool linkBad: true
    readonly property bool fieldsFilled: leID.text.length > 0 && lePass.text.length > 0

    // Identifier and password of a link to this domain; null when it names none.
    function readLink(text) {
        var at = text.indexOf(joinPath)
        if (at < 0) return null
        var host = text.substring(0, at).replace("https://", "").replace("http://", "")
        if (host !== widget.domain) return null
        var rest = text.substring(at + joinPath.length)
        var next = rest.indexOf(joinPath)
        if (next >= 0) rest = rest.substring(0, next)
        var found = { id: "", pass: "" }
        var items = rest.split("&")
        for (var i = 0; i < items.length; ++i) {
            if (items[i].indexOf("confid=") >= 0) found.id = items[i].replace("confid=", "")
            else if (items[i].indexOf("confpass=") >= 0) found.pass = items[i].replace("confpass=", "")
        }
        return found
    }
    function checkLink() {
        linkBad = true
        var found = readLink(confLinkEdit.text)
        if (!found) return
        if (linkMode) {
            leID.text = found.id
            lePass.text = found.pass
        }
        linkBad = found.id.length === 0 || found.pass.length === 0
    }
    // Outside link mode the link follows a field: its item is replaced, or appended.
    function follow(field, key) {
        if (linkMode) return
        if (field.text.indexOf("&") >= 0) {
            field.text = field.text.replace(/&/g, "")
            return
        }
        var text = confLinkEdit.text
        var at = text.indexOf(joinPath)
        if (at < 0) return
        var head = text.substring(0, at + joinPath.length)
        var items = text.substring(at + joinPath.length).split("&")
        for (var i = 0; i < items.length; ++i) {
            if (items[i].indexOf(key) >= 0) {
                items[i] = key + field.text
                confLinkEdit.text = head + items.join("&")
                return
            }
        }
        confLinkEdit.text = text + "&" + key + field.text
    }
    function chooseLink() { linkMode = true; idMode = false }
    function chooseId() {
        idMode = true
        linkMode = false
        if (linkBad) confLinkEdit.text = confLinkEdit.proxyText
    }

    component Mark: Text {
        property bool done: false
        textFormat: Text.PlainText
        width: 24
        horizontalAlignment: Text.AlignHCenter
        text: done ? "ok" : "*"
        color: done ? "#2e9e3e" : "#d0302c"
        font.pixelSize: 14
        font.bold: true
    }

    Window {
        anchors.fill: parent
        ToolBarButtons {
            objectName: "toolBar"
            anchors.right: parent.topWindow.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.topWindow.verticalCenter
            expandVisible: false
            hideVisible: false
        }
        Row {
            anchors.left: parent.topWindow.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.topWindow.verticalCenter
            spacing: 6
            Logo { height: 24; width: 24; source: Pictures.logo() }
            TitleText { objectName: "titleText"; text: "\u2014 " + root.tr(qsTr("Enter the conference")) }
        }
    }

    RadioButton {
        id: linkRadio
        objectName: "linkRadio"
        x: 16; y: 54
        text: root.tr(qsTr("Conference link"))
        checked: root.linkMode
        onClicked: root.chooseLink()
    }
    Row {
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: 50
        spacing: 8
        Button {
            objectName: "pasteButton"
            alter: true
            text: root.tr(qsTr("Paste from clipboard"))
            onClicked: {
                root.chooseLink()
                confLinkEdit.text = proxy.getClipboard()
            }
        }
        Button {
            objectName: "cleanButton"
            alter: true
            text: root.tr(qsTr("Clean"))
            enabled: confLinkEdit.text !== confLinkEdit.cleanText
            onClicked: {
                confLinkEdit.text = confLinkEdit.cleanText
                leID.text = ""
                lePass.text = ""
            }
        }
    }
    Rectangle {
        id: linkFrame
        objectName: "linkFrame"
        x: 16; y: 88
        width: parent.width - 32 - 28
        height: 76
        radius: 3
        enabled: root.linkMode
        color: enabled ? Palette.field : Palette.window
        border.width: 1
        border.color: Palette.fieldBorder
        Flickable {
            id: linkFlick
            anchors.fill: parent
            anchors.margins: 6
            clip: true
            contentWidth: width
            contentHeight: confLinkEdit.paintedHeight
            flickableDirection: Flickable.VerticalFlick
            TextEdit {
                id: confLinkEdit
                objectName: "confLinkEdit"
                readonly property string proxyText: widget.domain + root.joinPath + "confid=" + leID.text
                                                    + "&confpass=" + lePass.text + "&lng=" + root.language
                readonly property string cleanText: widget.domain + root.joinPath + "confid=&confpass=&lng="
                                                    + root.language
                width: linkFlick.width
                wrapMode: TextEdit.WrapAnywhere
                textFormat: TextEdit.PlainText
                selectByMouse: true
                readOnly: !root.linkMode
                color: Palette.text
                font.pixelSize: 13
                font.family: "DejaVu Sans"
                onTextChanged: root.checkLink()
                Component.onCompleted: text = proxyText
            }
        }
    }
    Mark { objectName: "linkMark"; anchors.left: linkFrame.right; anchors.leftMargin: 4; y: linkFrame.y + 4
           done: root.fieldsFilled && !root.linkBad }

    RadioButton {
        objectName: "idRadio"
        x: 16; y: 180
        text: root.tr(qsTr("Conference ID"))
        checked: root.idMode
        onClicked: root.chooseId()
    }
    Grid {
        x: 40; y: 208
        columns: 3
        rowSpacing: 8
        columnSpacing: 8
        verticalItemAlignment: Grid.AlignVCenter
        Item { width: 90; height: 1 }
        LineEdit {
            id: leID
            objectName: "leID"
            width: 260
            enabled: root.idMode
            validator: RegularExpressionValidator { regularExpression: /\S{1,20}\d{1,20}/ }
            nextTab: lePass
            onTextChanged: root.follow(leID, "confid=")
        }
        Mark { objectName: "idMark"; done: leID.text.length > 0 }
        SmallText { width: 90; text: root.tr(qsTr("Password")) }
        LineEdit {
            id: lePass
            objectName: "lePass"
            width: 260
            enabled: root.idMode
            validator: RegularExpressionValidator { regularExpression: /\S{1,20}\d{1,20}/ }
            onTextChanged: root.follow(lePass, "confpass=")
        }
        Mark { objectName: "passMark"; done: lePass.text.length > 0 }
    }

    Row {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        spacing: 8
        Button {
            objectName: "copyButton"
            alter: true
            text: root.tr(qsTr("Copy to clipboard"))
            enabled: root.fieldsFilled && !root.linkBad
            onClicked: proxy.clipboard(confLinkEdit.text)
        }
        Button {
            objectName: "okButton"
            text: root.tr(qsTr("OK"))
            enabled: root.fieldsFilled && (!root.linkMode || !root.linkBad)
            onClicked: {
                if (root.linkMode) widget.saveLink(confLinkEdit.text)
                else widget.save(leID.text, lePass.text)
            }
        }
        Button {
            objectName: "cancelButton"
            alter: true
            text: root.tr(qsTr("Cancel"))
            onClicked: widget.hide()
        }
    }
}
