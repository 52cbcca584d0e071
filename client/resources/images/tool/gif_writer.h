// A small writer of animated GIF files (GIF89a, looping).
#pragma once

#include <QByteArray>
#include <QImage>
#include <QVector>

// Writes the frames (all of one size) with one delay per frame, in
// hundredths of a second. loops is the stored repeat count, 0 for ever.
// Colours are reduced to at most 255 plus a transparent entry.
QByteArray writeAnimatedGif(const QVector<QImage>& frames, int delayCentiseconds, int loops = 0);
