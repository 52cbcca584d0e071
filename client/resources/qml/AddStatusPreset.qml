import QtQuick 2.15
import "elements"
import "elements/Palette.js" as Palette

// Asks for the name of a new status preset.
Window {
    id: frame
    objectName: "AddStatusPreset"
    width: 200
    height: 200

    ToolBarButtons {
        anchors.top: parent.top
        anchors.topMargin: 8
        anchors.right: parent.right
        anchors.rightMargin: 6
        menuVisible: false
        onExpandClicked: widget.fullScreen ? widget.showNormal() : widget.showFullScreen()
    }

    AgentText {
        id: prompt
        anchors.top: frame.topWindow.bottom
        anchors.topMargin: 10
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 10
        height: 30
        verticalAlignment: Text.AlignVCenter
        text: qsTr("Enter new status presets") + widget.emptyString
    }
    LineEdit {
        id: field
        objectName: "presetNameField"
        anchors.top: prompt.bottom
        anchors.topMargin: 5
        anchors.left: prompt.left
        width: prompt.width - 10
        height: 30
        Component.onCompleted: {
            input.anchors.leftMargin = 4
            input.forceActiveFocus()
        }
        onAccepted: if (okButton.enabled) widget.btOkClicked(text)
    }
    Text {
        objectName: "presetNameMarker"
        anchors.left: field.right
        anchors.leftMargin: 3
        anchors.verticalCenter: field.verticalCenter
        textFormat: Text.PlainText
        readonly property bool usable: field.text !== "" && reason.text === ""
        text: usable ? "ok" : "*"
        color: usable ? "green" : "red"
        font.bold: !usable
        font.family: "DejaVu Sans"
    }
    // Why OK is refused: an empty field or a name already in use.
    Text {
        id: reason
        objectName: "presetNameRefusal"
        anchors.top: field.bottom
        anchors.topMargin: 4
        anchors.left: field.left
        anchors.right: prompt.right
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        visible: field.text !== ""
        text: widget.refusal(field.text) + widget.emptyString
        color: "#c62828"
        font.pixelSize: 11
        font.family: "DejaVu Sans"
    }
    Row {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 5
        anchors.horizontalCenter: parent.horizontalCenter
        height: 30
        spacing: 6
        Button {
            id: okButton
            objectName: "presetOkButton"
            width: 85
            enabled: field.text !== "" && reason.text === ""
            text: qsTr("OK") + widget.emptyString
            onClicked: widget.btOkClicked(field.text)
        }
        Button {
            objectName: "presetCancelButton"
            width: 85
            alter: true
            text: qsTr("Cancel") + widget.emptyString
            onClicked: widget.btCancelClicked()
        }
    }
}
