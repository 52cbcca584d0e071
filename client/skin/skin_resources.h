// The client's compiled-in pictures and the fonts that the skin names.
#pragma once

#include <QString>
#include <QUrl>

// Registers the pictures and icon sets (resource "parlavo_images", under
// ":/qml"). Call once from main before any skin object is made.
void initSkinResources();

// Maps the font families that the skin names to installed metric-compatible
// families ("Calibri" to "Carlito", "Arial" to "Liberation Sans").
void installSkinFontSubstitutes();

// "qrc:/qml" + path, parsed tolerantly, for a path such as "/images/x.png".
QUrl skinResourceUrl(const QString& path);
