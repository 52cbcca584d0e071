import QtQuick 2.15
import "Palette.js" as Palette

// A turning ring shown while something is being waited for.
Item {
    id: wait
    property bool running: visible
    width: 28
    height: 28
    Repeater {
        model: 8
        Rectangle {
            width: 5; height: 5; radius: 2.5
            color: Palette.button
            opacity: 0.2 + 0.8 * index / 8
            x: wait.width / 2 - 2.5 + (wait.width / 2 - 3) * Math.cos(index * Math.PI / 4)
            y: wait.height / 2 - 2.5 + (wait.height / 2 - 3) * Math.sin(index * Math.PI / 4)
        }
    }
    RotationAnimation on rotation {
        running: wait.running
        from: 0; to: 360
        duration: 1200
        loops: Animation.Infinite
    }
}
