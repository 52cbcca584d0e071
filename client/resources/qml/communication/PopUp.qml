import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette
import "../contacts/Pictures.js" as Pictures

// One pop-up notice: logo, contact address, subject and time on top, the
// message below, then the notice's buttons. Also embedded, with a border, as
// the alert of the communication window's call pages.
Item {
    id: root
    objectName: "popUpRoot"
    property bool errorStyle: false
    property string time: ""
    property string message: ""
    property string jid: ""
    property string subject: ""
    property var buttonModel: null
    property var window: null
    property bool withBorder: false
    property string source: withBorder
        ? (errorStyle ? (typeof url_popup_error_border !== "undefined" ? url_popup_error_border : "")
                      : (typeof url_popup_info_border !== "undefined" ? url_popup_info_border : ""))
        : (errorStyle ? (typeof url_popup_error !== "undefined" ? url_popup_error : "")
                      : (typeof url_popup_info !== "undefined" ? url_popup_info : ""))
    readonly property string closeIcon: errorStyle
        ? (typeof url_ico_popup_error_close !== "undefined" ? url_ico_popup_error_close : "")
        : (typeof url_ico_popup_info_close !== "undefined" ? url_ico_popup_info_close : "")
    readonly property int margin: withBorder ? 26 : 5
    function tr(text) { return text + (typeof widget !== "undefined" && widget ? widget.emptyString : "") }
    function pick(value, fallback) {
        return value !== undefined && value !== null && String(value) !== "" ? String(value) : fallback
    }
    readonly property string jidColour: pick(errorStyle
        ? (typeof font_color_popup_error_jid !== "undefined" ? font_color_popup_error_jid : "")
        : (typeof font_color_popup_info_jid !== "undefined" ? font_color_popup_info_jid : ""), accent)
    readonly property string subjectColour: pick(errorStyle
        ? (typeof font_color_popup_error_subject !== "undefined" ? font_color_popup_error_subject : "")
        : (typeof font_color_popup_info_subject !== "undefined" ? font_color_popup_info_subject : ""), accent)
    readonly property string timeColour: pick(errorStyle
        ? (typeof font_color_popup_error_time !== "undefined" ? font_color_popup_error_time : "")
        : (typeof font_color_popup_info_time !== "undefined" ? font_color_popup_info_time : ""), accent)
    readonly property string messageColour: pick(errorStyle
        ? (typeof font_color_popup_error_message !== "undefined" ? font_color_popup_error_message : "")
        : (typeof font_color_popup_info_message !== "undefined" ? font_color_popup_info_message : ""),
        errorStyle ? "#d50000" : "#424242")
    readonly property color accent: errorStyle ? "#d50000" : "#e16806"

    width: 380
    // Summed here rather than read from the column, whose height is only laid
    // out before the next frame: the notice is placed before it is drawn.
    readonly property int contentHeight: header.height + 15 + messageText.implicitHeight
                                         + (buttonRow.visible ? 15 + 23 : 0)
    height: contentHeight + (withBorder ? 60 : 20)

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: errorStyle ? "#fff1f0" : Palette.window
        border.width: 1
        border.color: errorStyle ? "#e5a3a0" : Palette.frame
    }
    Image {
        anchors.fill: parent
        source: root.source
        visible: status === Image.Ready
        fillMode: Image.Stretch
    }
    MouseArea {
        objectName: "popUpArea"
        anchors.fill: parent
        onClicked: if (root.window) root.window.popUpClick()
    }

    Column {
        id: content
        x: root.margin
        y: root.margin
        width: root.width - 2 * root.margin
        spacing: 15

        Item {
            id: header
            width: parent.width
            height: Math.max(24, subjectText.implicitHeight)
            Logo {
                id: logo
                width: 20; height: 20
                anchors.verticalCenter: parent.verticalCenter
                objectName: "popUpLogo"
                // The skin object's small logo.
                source: typeof skin !== "undefined" && skin ? skin.smallLogoUrl : Pictures.logo()
            }
            Text {
                objectName: "popUpJid"
                anchors.left: logo.right
                anchors.leftMargin: 6
                anchors.right: subjectText.left
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                clip: true
                text: root.jid
                textFormat: Text.PlainText
                color: root.jidColour
                font.pixelSize: 13
                font.family: pick(typeof font_family_popup_jid !== "undefined" ? font_family_popup_jid : "", "DejaVu Sans")
            }
            Text {
                id: subjectText
                objectName: "popUpSubject"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.horizontalCenterOffset: root.jid === "" ? -55 : 0
                anchors.verticalCenter: parent.verticalCenter
                text: root.subject !== "" ? root.subject : (root.errorStyle ? tr(qsTr("Error")) : tr(qsTr("Information")))
                textFormat: Text.PlainText
                color: root.subjectColour
                font.pixelSize: 13
                font.bold: true
                font.family: pick(typeof font_family_popup_subject !== "undefined" ? font_family_popup_subject : "", "DejaVu Sans")
            }
            Text {
                textFormat: Text.PlainText
                objectName: "popUpTime"
                anchors.left: subjectText.right
                anchors.leftMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                text: root.time
                color: root.timeColour
                font.pixelSize: 12
                font.family: pick(typeof font_family_popup_time !== "undefined" ? font_family_popup_time : "", "DejaVu Sans")
            }
            Rectangle {
                objectName: "popUpCloseIcon"
                width: 18; height: 18
                radius: 9
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                color: closeArea.containsMouse ? root.accent : "transparent"
                border.width: 1
                border.color: root.accent
                Image {
                    anchors.fill: parent
                    source: root.closeIcon
                    visible: status === Image.Ready
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: "\u00d7"
                    color: closeArea.containsMouse ? "#ffffff" : root.accent
                    font.pixelSize: 14
                    font.bold: true
                }
                MouseArea {
                    id: closeArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: if (root.window) root.window.popUpClose()
                }
            }
        }

        Text {
            id: messageText
            objectName: "popUpMessage"
            width: parent.width
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignLeft
            textFormat: Text.PlainText
            text: root.message
            color: root.messageColour
            font.pixelSize: 13
            font.family: pick(typeof font_family_popup_message !== "undefined" ? font_family_popup_message : "", "DejaVu Sans")
        }

        Row {
            id: buttonRow
            objectName: "popUpButtons"
            spacing: 30
            visible: root.buttonModel !== null && buttonRepeater.count > 0
            Repeater {
                id: buttonRepeater
                model: root.buttonModel
                Button {
                    objectName: "popUpButton" + index
                    text: model.display
                    alter: true
                    width: metrics.advanceWidth(text) + 25
                    height: 23
                    onClicked: if (root.window) root.window.popUpButtonClick(model.display)
                }
            }
        }
    }
    FontMetrics {
        id: metrics
        font.pixelSize: 13
        font.bold: false
        font.family: "DejaVu Sans"
    }
}
