import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette

// A conference's files and recordings: a name opens or downloads the file,
// the delete mark asks to remove it, the add button asks for files to upload.
Rectangle {
    id: view
    objectName: "materialView"
    color: Palette.window
    property var model: null
    readonly property int count: list.count
    property bool deleteMode: false
    property bool longClip: false
    property bool showAddButton: true
    property string domain: ""
    property string confid: ""
    property string confpass: ""
    signal downloadFile(string link)
    signal deleteFile(string link)
    signal uploadFile()
    function tr(text) { return text + widget.emptyString }

    // A long name as its start, "..." and its extension (or last five characters).
    function clipped(name) {
        var limit = view.longClip ? 80 : 25
        if (name.length <= limit) return name
        var dot = name.lastIndexOf(".")
        var tail = dot >= 0 ? name.substring(dot + 1) : name.substring(name.length - 5)
        return name.substring(0, view.longClip ? 70 : 15) + "..." + tail
    }
    function statusText(status) {
        if (status === 1) return view.tr(qsTr("Recording"))
        if (status === 2) return view.tr(qsTr("The conference recording is being processed"))
        return view.tr(qsTr("The conference recording is scheduled for export to AVI file"))
    }

    ListView {
        id: list
        objectName: "materialList"
        anchors.fill: parent
        anchors.margins: 4
        anchors.rightMargin: 14
        anchors.bottomMargin: addButton.visible ? addButton.height + 12 : 4
        clip: true
        model: view.model
        section.property: "record"
        section.delegate: HeadingText {
            height: 26
            text: section === "true" ? view.tr(qsTr("Conference video recordings"))
                                     : view.tr(qsTr("Conference materials"))
        }
        delegate: Item {
            id: row
            objectName: "materialRow_" + index
            width: ListView.view.width
            height: 30
            property bool deleted: false
            Text {
                id: nameLink
                objectName: "materialName"
                visible: recordStatus === 0
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.underline: true
                color: Palette.link
                text: view.clipped(shortName)
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: view.downloadFile(fileLink)
                }
            }
            Text {
                objectName: "deleteMark"
                visible: recordStatus === 0 && view.deleteMode
                anchors.left: nameLink.right
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                font.pixelSize: 15
                color: deleteArea.containsMouse ? "#c0392b" : Palette.mutedText
                text: "\u2715"
                MouseArea {
                    id: deleteArea
                    anchors.fill: parent
                    anchors.margins: -4
                    hoverEnabled: true
                    onClicked: {
                        if (row.deleted) return
                        row.deleted = true
                        view.deleteFile(fileLink)
                    }
                }
            }
            Text {
                visible: recordStatus !== 0
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Palette.mutedText
                text: view.statusText(recordStatus)
            }
        }
    }
    ScrollBar {
        anchors.right: parent.right
        anchors.top: list.top
        anchors.bottom: list.bottom
        scrollArea: list
    }
    Rectangle {
        id: addButton
        objectName: "addFileButton"
        visible: view.showAddButton
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 6
        width: 30; height: 30
        radius: 15
        color: addArea.containsMouse ? Palette.buttonPressed : Palette.button
        signal clicked()
        onClicked: view.uploadFile()
        Text {
            anchors.centerIn: parent
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.bold: true
            color: "#ffffff"
            text: "+"
        }
        MouseArea {
            id: addArea
            anchors.fill: parent
            hoverEnabled: true
            onEntered: { var p = mapToItem(null, 0, height + 4); widget.showToolTip(p.x, p.y, 80, 24, view.tr(qsTr("Add file"))) }
            onExited: widget.hideToolTip()
            onClicked: addButton.clicked()
        }
    }
}
