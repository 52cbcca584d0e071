import QtQuick 2.15
import "Palette.js" as Palette

// A one-pixel separator; vertical when `vertical` is set.
Rectangle {
    property bool vertical: false
    color: Palette.frame
    width: vertical ? 1 : 100
    height: vertical ? 100 : 1
}
