import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette
import "Pictures.js" as Pictures

// The call history: one section per day, newest first; each call with its
// time, the other party, how long it lasted and whether it came in, went
// out or was missed. A right click offers call back, save and remove.
Item {
    id: view
    property var callModel: null
    // The history window shows one contact's calls and no menu.
    property bool menuEnabled: true

    function signedIn() { return typeof rosterWindow !== "undefined" && rosterWindow && rosterWindow.statusInt !== 0 }
    function menuEntries(id) {
        var entries = []
        if (signedIn()) {
            entries.push({ name: qsTr("Call") + widget.emptyString, action_id: "callID", visible: true })
            if (callModel && callModel.ableToAddToRoster && callModel.ableToAddToRoster(id))
                entries.push({ name: qsTr("Save to contacts") + widget.emptyString, action_id: "saveToContactsID", visible: true })
        }
        entries.push({ name: qsTr("Remove from call history") + widget.emptyString, action_id: "removeFromCallHisID", visible: true })
        return entries
    }

    ListView {
        id: list
        objectName: "callHistoryList"
        anchors.fill: parent
        clip: true
        model: view.callModel
        section.property: "realDate"
        section.delegate: Item {
            width: list.width
            height: 24
            Image {
                anchors.fill: parent
                fillMode: Image.Stretch
                source: Pictures.pick(typeof url_calls_subgroup_bg !== "undefined" ? url_calls_subgroup_bg : "",
                                      "qrc:/qml/images/roster/contacts_subgroup.png")
            }
            Text {
                objectName: "callHistorySection"
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: section
                font.family: Pictures.pick(typeof font_family_call_history_header !== "undefined" ? font_family_call_history_header : "", "DejaVu Sans")
                font.pixelSize: typeof font_size_call_history_header !== "undefined" ? font_size_call_history_header : 14
                font.bold: typeof font_bold_call_history_header !== "undefined" ? font_bold_call_history_header : true
                color: Pictures.pick(typeof font_color_call_history_header !== "undefined" ? font_color_call_history_header : "", "#383838")
            }
        }
        delegate: Item {
            id: entry
            objectName: "callHistoryEntry_" + index
            width: list.width
            height: Math.max(icon.height, nameText.implicitHeight) + 10
            readonly property string itemFont: Pictures.pick(typeof font_family_call_history_item_text !== "undefined" ? font_family_call_history_item_text : "", "DejaVu Sans")
            readonly property color itemColor: Pictures.pick(typeof font_color_call_history_item_text !== "undefined" ? font_color_call_history_item_text : "", "#383838")
            readonly property int itemSize: typeof font_size_call_history_item_text !== "undefined" ? font_size_call_history_item_text : 14
            Image {
                anchors.fill: parent
                fillMode: Image.Stretch
                source: Pictures.pick(typeof url_roster_contact_normal_bg !== "undefined" ? url_roster_contact_normal_bg : "",
                                      "qrc:/qml/images/roster/contacts_item_normal.png")
            }
            Row {
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 7
                anchors.topMargin: 5
                anchors.bottomMargin: 5
                spacing: 10
                readonly property real free: entry.width - 50 - icon.width - 4 * 10
                Text {
                    objectName: "callTime"
                    width: parent.free / 5
                    textFormat: Text.PlainText
                    text: model.time
                    font.family: entry.itemFont
                    font.pixelSize: entry.itemSize - 2
                    color: entry.itemColor
                }
                Text {
                    id: nameText
                    objectName: "callName"
                    width: parent.free * 4 / 5 - durationText.width - 10
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    text: model.name !== "" ? model.name : model.id
                    font.family: entry.itemFont
                    font.pixelSize: entry.itemSize
                    color: model.direction === "missed" ? "#c0392b" : entry.itemColor
                }
                Text {
                    id: durationText
                    objectName: "callDuration"
                    width: 50
                    horizontalAlignment: Text.AlignRight
                    textFormat: Text.PlainText
                    text: model.direction === "missed" ? qsTr("Missed") + widget.emptyString : model.duration
                    font.family: entry.itemFont
                    font.pixelSize: entry.itemSize - 2
                    color: model.direction === "missed" ? "#c0392b" : entry.itemColor
                }
                Image {
                    id: icon
                    objectName: "callDirection"
                    property string direction: model.direction
                    source: model.direction === "outgoing"
                            ? Pictures.pick(typeof url_calls_out !== "undefined" ? url_calls_out : "", "qrc:/qml/images/roster/ico_backcall.png")
                            : Pictures.pick(typeof url_calls_in !== "undefined" ? url_calls_in : "", "qrc:/qml/images/roster/ico_call.png")
                    opacity: model.direction === "missed" ? 0.5 : 1.0
                }
            }
            MouseArea {
                anchors.fill: parent
                enabled: view.menuEnabled
                acceptedButtons: Qt.RightButton
                onClicked: {
                    menu.callId = model.id
                    menu.row = index
                    menu.cmModel = view.menuEntries(model.id)
                    var p = mapToItem(view, mouse.x, mouse.y)
                    var x = p.x, y = p.y
                    if (x + menu.width > view.width)
                        x -= (x > menu.width) ? menu.width : (x + menu.width - view.width)
                    if (y + menu.height > view.height) y -= menu.height
                    menu.popup(x, y)
                }
            }
        }
    }
    ScrollBar { anchors.right: parent.right; anchors.top: list.top; anchors.bottom: list.bottom; scrollArea: list }
    ContextMenu {
        id: menu
        objectName: "callHistoryMenu"
        width: 190
        property string callId: ""
        property int row: -1
        onItemSelected: rosterWindow.triggerAction(action_id, [callId, String(row)])
    }
}
