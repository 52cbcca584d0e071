import QtQuick 2.15
import "../elements"
import "../elements/Palette.js" as Palette

// The contact search form with its results below.
Rectangle {
    id: form
    objectName: "searchContactForm"
    signal close()
    color: Palette.window
    border.color: Palette.frame

    function tr(text) { return text + widget.emptyString }
    onClose: { loginField.text = ""; emailField.text = ""; nameField.text = ""; cityField.text = "" }

    Column {
        id: fields
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        spacing: 8
        Row {
            spacing: 8
            AgentText { width: 70; anchors.verticalCenter: parent.verticalCenter; text: form.tr(qsTr("From")) }
            ComboBoxButton {
                id: source
                objectName: "searchSource"
                width: 180
                model: ["Parlavo"]
                text: "Parlavo"
            }
        }
        Rectangle {
            width: parent.width
            height: panel.height + 16
            color: "#ffffff"
            border.color: Palette.frame
            Column {
                id: panel
                x: 8; y: 8
                width: parent.width - 16
                spacing: 6
                Row {
                    spacing: 8
                    AgentText { width: 70; anchors.verticalCenter: parent.verticalCenter; text: form.tr(qsTr("Login")) }
                    LineEdit { id: loginField; objectName: "searchLogin"; width: panel.width - 80; height: 28; nextTab: emailField }
                }
                Row {
                    spacing: 8
                    AgentText { width: 70; anchors.verticalCenter: parent.verticalCenter; text: form.tr(qsTr("Email")) }
                    LineEdit { id: emailField; objectName: "searchEmail"; width: panel.width - 80; height: 28; nextTab: nameField }
                }
                Row {
                    spacing: 8
                    AgentText { width: 70; anchors.verticalCenter: parent.verticalCenter; text: form.tr(qsTr("Name")) }
                    LineEdit { id: nameField; objectName: "searchName"; width: panel.width - 80; height: 28 }
                }
                Row {
                    visible: false
                    spacing: 8
                    AgentText { width: 70; text: form.tr(qsTr("City")) }
                    LineEdit { id: cityField; width: panel.width - 80; height: 28 }
                }
            }
        }
        Button {
            objectName: "searchButton"
            text: form.tr(qsTr("Search"))
            onClicked: searchContactWindow.sendSearchInfo(source.text, loginField.text, "", emailField.text,
                                                          nameField.text, "", "", "")
        }
    }
    Loader {
        id: results
        objectName: "searchResultsLoader"
        anchors.top: fields.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        source: "./searchContactResult.qml"
    }
    Connections {
        target: results.item
        function onClose() { form.close() }
    }
}
