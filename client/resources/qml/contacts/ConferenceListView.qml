import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette

// The conference tab: a search field over the planned conferences in the
// sections future, today and past, each header with its count; a click on
// a header folds its rows. A row shows the topic and the start, an enter
// button that lights when the conference may be entered, edit and remove
// buttons on the user's own conferences and an information button on the
// others; a click on the row opens its scheduled-conference window, a
// right click its menu.
Item {
    id: view
    property var listModel: null
    readonly property int rowCount: list.count
    readonly property bool searchable: listModel !== null && listModel !== undefined && typeof listModel.search === "string"

    function roster() { return typeof rosterWindow !== "undefined" ? rosterWindow : null }
    // The row menu of a conference at (px, py) of this view, kept inside it.
    function openMenu(jid, mine, allowEnter, px, py) {
        rowMenu.jid = jid
        rowMenu.cmModel = [
            { name: tr(qsTr("Enter conference")), action_id: "enterConfID", visible: allowEnter },
            { name: tr(qsTr("Conference information")), action_id: "infoConfID", visible: true },
            { name: tr(qsTr("Remove conference")), action_id: "removeConfID", visible: mine }
        ]
        var x = Math.max(0, Math.min(px, width - rowMenu.width))
        var y = py + rowMenu.height > height ? Math.max(0, py - rowMenu.height) : py
        rowMenu.popup(x, y)
    }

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

    SearchInput {
        id: search
        objectName: "conferenceSearch"
        x: 6; y: 6
        width: parent.width - 12
        height: 28
        visible: view.searchable
        placeholderText: view.tr(qsTr("Search conferences"))
        Component.onCompleted: if (view.searchable) text = view.listModel.search
        onTextChanged: if (view.searchable && view.listModel.search !== text) view.listModel.search = text
    }
    Connections {
        target: view.searchable ? view.listModel : null
        ignoreUnknownSignals: true
        function onSearchChanged() { if (search.text !== view.listModel.search) search.text = view.listModel.search }
    }

    ListView {
        id: list
        objectName: "conferenceList"
        anchors.fill: parent
        anchors.topMargin: view.searchable ? search.y + search.height + 6 : 0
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
            property bool mine: model.isMine === true
            MouseArea {
                id: area
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onClicked: {
                    if (mouse.button === Qt.RightButton) {
                        var p = mapToItem(view, mouse.x, mouse.y)
                        view.openMenu(row.jid, row.mine, model.allowEnter === true, p.x, p.y)
                    } else if (view.roster()) {
                        view.roster().showConferenceScheduled(row.jid)
                    }
                }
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
                width: parent.width - x - enter.width - tools.width - 20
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
            Row {
                id: tools
                anchors.right: enter.left
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Button {
                    objectName: "conferenceEdit"
                    visible: row.mine
                    alter: true
                    width: 26; height: 26
                    text: "\u270e"
                    onClicked: if (view.roster()) view.roster().showConferenceScheduled(row.jid)
                }
                Button {
                    objectName: "conferenceRemove"
                    visible: row.mine
                    alter: true
                    width: 26; height: 26
                    text: "\u2715"
                    onClicked: if (view.roster()) view.roster().removeConference(row.jid)
                }
                Button {
                    objectName: "conferenceInfo"
                    visible: !row.mine
                    alter: true
                    width: 26; height: 26
                    text: "i"
                    onClicked: if (view.roster()) view.roster().showConferenceScheduled(row.jid)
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
                onClicked: if (view.roster()) view.roster().startConference(row.jid)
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
        anchors.top: list.top
        anchors.bottom: parent.bottom
        scrollArea: list
    }
    ContextMenu {
        id: rowMenu
        objectName: "conferenceMenu"
        property string jid: ""
        onItemSelected: if (view.roster()) view.roster().triggerAction(action_id, rowMenu.jid)
    }
}
