import QtQuick 2.15

// The date pop-up's own frame.
Rectangle {
    width: 200
    height: 150
    color: "transparent"
    radius: 4
    border.width: 2
    border.color: typeof border_color !== "undefined" ? border_color : "#c9d1dc"
}
