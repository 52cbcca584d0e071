import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette

// The conference tab: planned conferences in the sections future, today and
// past, each header with its count; a click on a header folds its rows. A
// row shows the topic and the start, and an enter button that lights
// when the conference may be entered; a click on the row opens its
// scheduled-conference window.
Item {
    id: view
    property var listModel: null
    readonly property int rowCount: list.count

    function tr(text) { return text + (typeof widget !== "undefined" && widget ? widget.emptyString : "") }
    function sectionTitle(word) {
        if (word === "future") return tr(qsTr("Future"))
        if (word === "today") return tr(qsTr("Today"))
        return tr(qsTr("Past"))
    }
    function sectionCount(word) {
        if (!listModel) return 0
        if (word === "future") return listModel.futureCount
        if (word === "today") return listModel.todayCount
        return listModel.pastCount
    }

    AgentText {
        objectName: "conferencesEmpty"
        anchors.centerIn: parent
        visible: list.count === 0
        color: Palette.mutedText
        text: view.tr(qsTr("No conferences"))
    }

    ListView {
        id: list
        objectName: "conferenceList"
        anchors.fill: parent
        clip: true
        // Only an item model has rows; anything else shows the empty tab.
        model: view.listModel && typeof view.listModel.rowCount === "function" ? view.listModel : null
        boundsBehavior: Flickable.StopAtBounds
        section.property: "section"
        section.criteria: ViewSection.FullString
        section.delegate: Rectangle {
            id: header
            objectName: "conferenceSection_" + section
            width: list.width
            height: 26
            color: "#dde5ef"
            property bool open: view.listModel ? view.listModel.isSectionVisible(section) : true
            Text {
                objectName: "conferenceSectionText"
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                font.family: "DejaVu Sans"
                font.pixelSize: 13
                font.bold: true
                color: Palette.title
                text: (header.open ? "\u25be " : "\u25b8 ") + view.sectionTitle(section) + " (" + view.sectionCount(section) + ")"
            }
            MouseArea {
                anchors.fill: parent
                onClicked: {
                    if (!view.listModel) return
                    view.listModel.setSectionVisible(section, !header.open)
                    header.open = view.listModel.isSectionVisible(section)
                }
            }
        }
        delegate: Rectangle {
            id: row
            objectName: "conferenceRow_" + model.conferenceJid
            width: list.width
            height: model.sectionHidden ? 0 : 52
            visible: !model.sectionHidden
            clip: true
            color: area.containsMouse ? Palette.menuHover : Palette.field
            property string jid: model.conferenceJid
            MouseArea {
                id: area
                anchors.fill: parent
                hoverEnabled: true
                onClicked: if (typeof rosterWindow !== "undefined" && rosterWindow) rosterWindow.showConferenceScheduled(row.jid)
            }
            Rectangle {
                objectName: "conferenceState"
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 10; height: 10; radius: 5
                color: model.online ? "#3fae49" : Palette.disabled
            }
            Column {
                x: 26
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - x - enter.width - 16
                spacing: 2
                Text {
                    objectName: "conferenceTopic"
                    width: parent.width
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: "DejaVu Sans"
                    font.pixelSize: 13
                    font.bold: true
                    color: Palette.text
                    text: model.topic
                }
                Text {
                    objectName: "conferenceStart"
                    width: parent.width
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: "DejaVu Sans"
                    font.pixelSize: 11
                    color: Palette.mutedText
                    text: model.start
                }
            }
            Button {
                id: enter
                objectName: "conferenceEnter"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 72
                height: 26
                text: view.tr(qsTr("Enter"))
                enabled: model.allowEnter
                onClicked: rosterWindow.startConference(row.jid)
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Palette.frame
            }
        }
    }
    ScrollBar {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        scrollArea: list
    }
}
