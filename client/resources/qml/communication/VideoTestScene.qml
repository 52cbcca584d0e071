import QtQuick 2.15
import RectangleWidget 1.0

// The video side of the communication window's scene, alone: the call page
// and the conference page with their placeholders, as the window's pages
// hold them, and the cover the scene shows while a video fills the view.
// "communicationWindow" is the object with the video slots (VideoWindows),
// "mediaDeviceState" the camera's state.
Item {
    id: scene
    width: 850
    height: 700
    property int communicationType: 1

    function placeVideo(remoteName, localName) {
        communicationWindow.setRemoteVideoGeometry(remoteName)
        communicationWindow.setLocalVideoGeometry(localName)
    }

    Item {
        id: callPage
        objectName: "p2pCallPage"
        anchors.fill: parent
        anchors.margins: 10
        transformOrigin: Item.TopLeft
        visible: scene.communicationType === 1
        onVisibleChanged: if (visible) scene.placeVideo("remoteP2PVideoRect", "localP2PVideoRect")
        onWidthChanged: if (visible) scene.placeVideo("remoteP2PVideoRect", "localP2PVideoRect")
        onHeightChanged: if (visible) scene.placeVideo("remoteP2PVideoRect", "localP2PVideoRect")

        RectangleWidget {
            objectName: "remoteP2PVideoRect"
            x: 10
            y: 10
            width: parent.width - 340
            height: parent.height - 70
            onWidthChanged: communicationWindow.setRemoteVideoGeometry(objectName)
            onHeightChanged: communicationWindow.setRemoteVideoGeometry(objectName)
        }
        RectangleWidget {
            id: localCall
            objectName: "localP2PVideoRect"
            x: parent.width - 310
            y: 10
            width: 300
            height: 200
            onHeightChanged: height <= 0 ? communicationWindow.setVisibleLocalVideo(false) : communicationWindow.setLocalVideoGeometry(objectName)
            onWidthChanged: communicationWindow.setLocalVideoGeometry(objectName)
            Text {
                objectName: "cameraBusyText"
                anchors.fill: parent
                visible: mediaDeviceState.videoBusy
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                text: qsTr("Can't start video. Try closing other programs that might be using your webcam.")
            }
        }
        Rectangle {
            objectName: "callFullScreenButton"
            x: 10
            y: parent.height - 50
            width: 40
            height: 40
            color: "#3a6ea5"
            MouseArea {
                anchors.fill: parent
                onClicked: communicationWindow.setFullScreen()
            }
        }
    }

    Item {
        id: conferencePage
        objectName: "conferencePage"
        anchors.fill: parent
        anchors.margins: 10
        visible: scene.communicationType === 0
        property bool panelShown: !communicationWindow.compactMode
        onVisibleChanged: if (visible) scene.placeVideo("remoteConfVideoRect", "localConfVideoRect")
        onWidthChanged: if (visible) scene.placeVideo("remoteConfVideoRect", "localConfVideoRect")
        onHeightChanged: if (visible) scene.placeVideo("remoteConfVideoRect", "localConfVideoRect")

        RectangleWidget {
            objectName: "remoteConfVideoRect"
            x: 10
            y: 10
            width: parent.width - (conferencePage.panelShown ? 340 : 20)
            height: parent.height - 70
            onWidthChanged: communicationWindow.setRemoteVideoGeometry(objectName)
            onHeightChanged: communicationWindow.setRemoteVideoGeometry(objectName)
        }
        RectangleWidget {
            objectName: "localConfVideoRect"
            x: parent.width - 310
            y: 10
            width: 300
            height: conferencePage.panelShown ? 200 : 0
            onHeightChanged: communicationWindow.setVisibleLocalVideo(height !== 0)
        }
        Rectangle {
            objectName: "panelToggle"
            x: parent.width - 330
            y: parent.height - 50
            width: 12
            height: 40
            color: "#3a6ea5"
            MouseArea {
                anchors.fill: parent
                onClicked: {
                    communicationWindow.compactMode = conferencePage.panelShown
                    communicationWindow.setLocalVideoGeometry("localConfVideoRect")
                    communicationWindow.setRemoteVideoGeometry("remoteConfVideoRect")
                }
            }
        }
    }

    Rectangle {
        objectName: "fullScreenCover"
        anchors.fill: parent
        z: 100
        color: "#02426a"
        visible: communicationWindow.fullScreen
    }
}
