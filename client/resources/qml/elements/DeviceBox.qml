import QtQuick 2.15

// A device drop-down over a device list model. When the list changes it
// keeps its device if the list holds it, else takes the first or none;
// the user's later choices are told as `recorded`.
ComboBoxButton {
    id: box
    property var devices: null
    property string stored: ""
    signal recorded(string name)
    width: 300
    height: 30
    model: devices
    text: stored
    property bool started: false

    function follow() {
        if (!devices) return
        if (devices.indexOf(text) >= 0) return
        text = devices.rowCount() > 0 ? devices.textAt(0) : ""
    }
    onCountChanged: follow()
    onTextChanged: if (started) recorded(text)
    Component.onCompleted: { follow(); started = true }
}
