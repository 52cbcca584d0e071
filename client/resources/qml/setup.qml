import QtQuick 2.15
import "elements"
import "elements/Palette.js" as Palette

// The settings window: the page list on the left, the shown page on the
// right, Restore default values, Save, Cancel and Apply below.
Item {
    id: root
    width: 800
    height: 650
    clip: true

    // The open group: "general", "events" or "".
    property string openGroup: "general"
    // The single entry drawn selected, by its scene file.
    property string selectedSingle: ""
    // Offered while the skin's extended view is on, up to the first click.
    property bool accountsOffered: typeof skin !== "undefined" && !!skin && skin.extendedViewFlag
    property Item lastSub: null

    function openPage(scene) {
        setupMain.show(scene)
        pageLoader.source = scene
    }
    function clicked() { accountsOffered = false }
    function openSingle(scene) {
        clicked()
        openGroup = ""
        selectedSingle = scene
        openPage(scene)
    }
    function toggleGroup(name, firstScene) {
        clicked()
        selectedSingle = ""
        if (openGroup === name) {
            openGroup = ""
            return
        }
        openGroup = name
        openPage(firstScene)
    }

    Window {
        id: frame
        anchors.fill: parent
        title: qsTr("Settings") + widget.emptyString

        ToolBarButtons {
            objectName: "setupToolBar"
            anchors.right: parent.topWindow.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.topWindow.verticalCenter
            menuVisible: false
            onExpandClicked: widget.visibility === 5 ? widget.showNormal() : widget.showFullScreen()
            onHideClicked: widget.showMinimized()
            onCloseClicked: setupMain.onCancel()
        }

        Logo {
            id: logo
            objectName: "setupLogo"
            anchors.left: parent.leftWindow.right
            anchors.leftMargin: 15
            anchors.top: parent.topWindow.bottom
            anchors.topMargin: 15
            width: 32
            height: 32
            pixelSize: 18
            source: typeof url_logo !== "undefined" ? url_logo : ""
        }
        HeadingText {
            objectName: "setupTitle"
            anchors.left: logo.right
            anchors.leftMargin: 10
            anchors.verticalCenter: logo.verticalCenter
            text: "— " + qsTr("Settings") + widget.emptyString
        }

        Column {
            id: nav
            objectName: "setupNavigation"
            anchors.left: parent.leftWindow.right
            anchors.leftMargin: 15
            anchors.top: logo.bottom
            anchors.topMargin: 20
            width: root.width / 4 + 6
            spacing: 7

            Column {
                spacing: -1
                SetupTab {
                    baseWidth: nav.width
                    objectName: "generalEntry"
                    label: qsTr("General") + widget.emptyString
                    selected: root.openGroup === "general"
                    onActivated: root.toggleGroup("general", "./SetupAgentSettings.qml")
                }
                Repeater {
                    model: root.openGroup === "general" ? [
                        [qsTr("Parlavo Desk settings") + widget.emptyString, "./SetupAgentSettings.qml"],
                        [qsTr("Appearance") + widget.emptyString, "./SetupAppearence.qml"]] : []
                    SetupTab {
                        baseWidth: nav.width
                        objectName: "generalSub" + index
                        sub: true
                        label: modelData[0]
                        scene: modelData[1]
                        selected: String(pageLoader.source).endsWith(scene.replace("./", "/"))
                        onActivated: { root.lastSub = this; root.openPage(scene) }
                    }
                }
            }
            SetupTab {
                baseWidth: nav.width
                objectName: "chatEntry"
                label: qsTr("Chat") + widget.emptyString
                scene: "./SetupChat.qml"
                selected: root.selectedSingle === scene
                onActivated: root.openSingle(scene)
            }
            Column {
                spacing: -1
                SetupTab {
                    baseWidth: nav.width
                    objectName: "eventsEntry"
                    label: qsTr("Events and notifications") + widget.emptyString
                    selected: root.openGroup === "events"
                    onActivated: root.toggleGroup("events", "./SetupNotifications.qml")
                }
                Repeater {
                    model: root.openGroup === "events" ? [
                        [qsTr("Notifications") + widget.emptyString, "./SetupNotifications.qml"],
                        [qsTr("Statuses") + widget.emptyString, "./SetupStatuses.qml"],
                        [qsTr("Sound signals") + widget.emptyString, "./SetupSignals.qml"]] : []
                    SetupTab {
                        baseWidth: nav.width
                        objectName: "eventsSub" + index
                        sub: true
                        label: modelData[0]
                        scene: modelData[1]
                        selected: String(pageLoader.source).endsWith(scene.replace("./", "/"))
                        onActivated: { root.lastSub = this; root.openPage(scene) }
                    }
                }
            }
            SetupTab {
                baseWidth: nav.width
                objectName: "hardwareEntry"
                label: qsTr("Hardware") + widget.emptyString
                scene: "./SetupHardware.qml"
                selected: root.selectedSingle === scene
                onActivated: root.openSingle(scene)
            }
            SetupTab {
                baseWidth: nav.width
                objectName: "networkEntry"
                label: qsTr("Net and security") + widget.emptyString
                scene: "./SetupNetwork.qml"
                selected: root.selectedSingle === scene
                onActivated: root.openSingle(scene)
            }
            SetupTab {
                baseWidth: nav.width
                id: advancedEntry
                objectName: "advancedEntry"
                label: qsTr("Advanced") + widget.emptyString
                scene: "./SetupAdvanced.qml"
                selected: root.selectedSingle === scene
                // Left as it is while its page is shown.
                property bool offered: setupMain.advancedVisible
                visible: offered
                onActivated: root.openSingle(scene)
                Connections {
                    target: setupMain
                    function onAdvancedVisibleChanged() {
                        if (!advancedEntry.selected) advancedEntry.offered = setupMain.advancedVisible
                    }
                }
            }
            SetupTab {
                baseWidth: nav.width
                objectName: "accountsEntry"
                label: qsTr("Accounts") + widget.emptyString
                scene: "./SetupAccounts.qml"
                selected: root.selectedSingle === scene
                visible: root.accountsOffered || selected
                onActivated: root.openSingle(scene)
            }
        }

        Rectangle {
            id: content
            objectName: "setupContent"
            anchors.left: nav.right
            anchors.leftMargin: -1
            anchors.top: nav.top
            anchors.right: parent.rightWindow.left
            anchors.rightMargin: 15
            anchors.bottom: parent.bottomWindow.top
            anchors.bottomMargin: 50
            color: "#ffffff"
            border.width: 1
            border.color: Palette.frame

            Loader {
                id: pageLoader
                objectName: "pageLoader"
                anchors.fill: parent
                anchors.leftMargin: 20
                anchors.topMargin: 10
                anchors.rightMargin: 10
                anchors.bottomMargin: 10
                source: "./SetupAgentSettings.qml"
                onSourceChanged: setupMain.onPageChanged(source.toString())
                Connections {
                    target: setupMain
                    function onReloadPage() {
                        console.log("RELOAD PAGE " + pageLoader.source)
                        var s = pageLoader.source
                        pageLoader.source = ""
                        pageLoader.source = s
                    }
                }
            }
            AgentText {
                objectName: "notAvailableText"
                anchors.centerIn: parent
                visible: pageLoader.status === Loader.Error
                text: qsTr("Not available in this version") + widget.emptyString
            }
        }

        Row {
            anchors.right: content.right
            anchors.top: content.bottom
            anchors.topMargin: 5
            spacing: 5
            Button {
                objectName: "restoreButton"
                alter: true
                text: qsTr("Restore default values") + widget.emptyString
                onClicked: setupMain.onRestoreDefault()
            }
            Item { width: 10; height: 1 }
            Button {
                objectName: "saveButton"
                text: qsTr("Save") + widget.emptyString
                onClicked: setupMain.onSave()
            }
            Button {
                objectName: "cancelButton"
                alter: true
                text: qsTr("Cancel") + widget.emptyString
                onClicked: setupMain.onCancel()
            }
            Button {
                objectName: "applyButton"
                alter: true
                text: qsTr("Apply") + widget.emptyString
                onClicked: {
                    setupMain.onApply()
                    if (root.lastSub) root.lastSub.forceActiveFocus()
                }
            }
        }
    }
}
