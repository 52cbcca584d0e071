import QtQuick 2.15
import "../elements"

// The bit-rate limit of one participant, in kbit/s.
Window {
    id: frame
    objectName: "ConferenceUserDialog"
    width: 200
    height: 250
    title: qsTr("Bitrate limitation (kbps)") + widget.emptyString

    ToolBarButtons {
        anchors.top: parent.top
        anchors.topMargin: 8
        anchors.right: parent.right
        anchors.rightMargin: 6
        menuVisible: false
        hideVisible: false
        expandVisible: false
    }

    SpinBox {
        id: spin
        objectName: "bitrateSpin"
        anchors.top: frame.topWindow.bottom
        anchors.topMargin: 6
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 10
        height: 34
        from: 0
        to: 1000000
        stepSize: 50
        value: typeof bitrate === "number" ? bitrate : 0
        field.objectName: "bitrateField"
        field.font.pixelSize: 20
        field.validator: IntValidator { bottom: 0; top: 1000000 }
        Component.onCompleted: field.forceActiveFocus()
    }

    Row {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 5
        anchors.horizontalCenter: parent.horizontalCenter
        height: 28
        spacing: 6
        Button {
            objectName: "okButton"
            width: 85
            height: 28
            text: qsTr("OK") + widget.emptyString
            onClicked: widget.btOkClicked(spin.field.text)
        }
        Button {
            objectName: "cancelButton"
            width: 85
            height: 28
            alter: true
            text: qsTr("Cancel") + widget.emptyString
            onClicked: widget.btCancelClicked()
        }
    }
}
