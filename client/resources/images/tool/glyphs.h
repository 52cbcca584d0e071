// Simple symbols drawn with QPainter: the pictograms of buttons and icons.
#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;
struct PictureEntry;

// Draws the named symbol into the rectangle. Unknown names draw a dot.
void drawGlyph(QPainter& p, const QString& name, const QRectF& r, const QColor& color);

// The symbol that a file name asks for when its manifest line says "auto".
QString glyphFromName(const PictureEntry& e);
