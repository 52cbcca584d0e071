import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette
import "../contacts/Pictures.js" as Pictures

// An outgoing call or a conference entry waiting for its answer: whom the
// user calls, and Cancel.
FocusScope {
    id: root
    objectName: "callingRoot"
    width: 440
    height: 130
    function tr(text) { return text + widget.emptyString }
    function skinValue(value, fallback) {
        return value !== undefined && value !== null && String(value) !== "" ? value : fallback
    }

    Rectangle {
        objectName: "callingFrame"
        anchors.fill: parent
        color: Palette.window
        border.color: Palette.frame
        MouseArea {
            anchors.fill: parent
            onPressed: widget.setMousePress(Qt.point(mouse.x, mouse.y))
            onPositionChanged: widget.setMouseMove(Qt.point(mouse.x, mouse.y))
            onReleased: widget.setMouseRelease(Qt.point(mouse.x, mouse.y))
        }
    }
    Logo {
        objectName: "callingLogo"
        x: 14; y: 14
        height: 28; width: 28
        source: Pictures.logo()
    }
    Item {
        objectName: "callingWait"
        x: 14; y: 56
        width: 28; height: 28
        visible: widget.waiting
        WaitIndicator { anchors.fill: parent }
    }
    Text {
        id: calling
        objectName: "callingText"
        anchors.left: parent.left
        anchors.leftMargin: 56
        anchors.right: parent.right
        anchors.rightMargin: 14
        y: 52
        elide: Text.ElideRight
        textFormat: Text.PlainText
        text: root.tr(qsTr("Calling ")) + widget.contactName
        color: root.skinValue(typeof font_color_call_name !== "undefined" ? font_color_call_name : "", Palette.text)
        font.family: root.skinValue(typeof font_family_call_name !== "undefined" ? font_family_call_name : "",
                                    "DejaVu Sans")
        font.pixelSize: typeof font_size_call_name !== "undefined" && font_size_call_name > 0
                        ? font_size_call_name - 1 : 18
        font.bold: typeof font_bold_call_name !== "undefined" ? font_bold_call_name : false
    }
    Button {
        objectName: "cancelButton"
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        focus: true
        text: root.tr(qsTr("Cancel"))
        onClicked: widget.cancel()
    }
}
