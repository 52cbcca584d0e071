import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette
import "../contacts/Pictures.js" as Pictures

// The engine's events by category, newest last.
FocusScope {
    id: root
    objectName: "eventDispatcherRoot"
    width: 881
    height: 361
    function tr(text) { return text + widget.emptyString }
    readonly property var switches: [{ prop: "loginVisible", label: "login/logout" }, { prop: "callVisible", label: "call" }, { prop: "optionVisible", label: "option" }, { prop: "dataVisible", label: "data" }, { prop: "errorVisible", label: "error" }, { prop: "partyVisible", label: "party" }, { prop: "mediaVisible", label: "media" }, { prop: "vncVisible", label: "vnc" }, { prop: "fileVisible", label: "file" }, { prop: "channelACVisible", label: "channelAC" }, { prop: "cpuLCVisible", label: "cpuLC" }, { prop: "messageVisible", label: "message" }, { prop: "transportVisible", label: "transport" }, { prop: "vveVisible", label: "VVE" }, { prop: "vveOtherVisible", label: "VVEOther" }, { prop: "otherVisible", label: "other" }]
    function nameColor(name) {
        if (name.indexOf("tiCallManager") === 0) return "blue"
        if (name.indexOf("tiCallEvents") === 0) return "red"
        if (name.indexOf("tiTransportAuthQuery") === 0) return "black"
        return "darkred"
    }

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
            TitleText { text: "\u2014 " + root.tr(qsTr("CallManager events:")) }
        }
    }
    Flow {
        id: boxes
        x: 12; y: 50
        width: root.width - 24
        spacing: 10
        Repeater {
            model: root.switches
            CheckBox {
                objectName: "switch_" + modelData.prop
                text: modelData.label
                checked: eventDispatcherModel[modelData.prop]
                onClicked: eventDispatcherModel[modelData.prop] = checked
            }
        }
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: boxes.bottom
        anchors.bottom: parent.bottom
        anchors.margins: 12
        color: "#ffffff"
        border.color: Palette.frame
        ListView {
            id: list
            objectName: "eventList"
            anchors.fill: parent
            anchors.margins: 4
            anchors.rightMargin: 14
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: eventDispatcherModel
            delegate: Row {
                width: list.width
                spacing: 8
                Text { textFormat: Text.PlainText; text: model.time; color: "gray"; font.pixelSize: 12; font.family: "DejaVu Sans Mono" }
                Text { text: model.name; color: root.nameColor(model.name); font.pixelSize: 12; font.family: "DejaVu Sans"; textFormat: Text.PlainText }
                Text { width: list.width - x; text: model.body; color: "green"; font.pixelSize: 12; font.family: "DejaVu Sans"; elide: Text.ElideRight; textFormat: Text.PlainText }
            }
        }
        ScrollBar {
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.margins: 2
            width: 8
            scrollArea: list
        }
    }
}
