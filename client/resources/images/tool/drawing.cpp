/*
 * Paints the picture described by an entry: drawPicture() makes a transparent image of the entry's
 * size and picks a drawing function by the entry's kind. The words an entry has set its look, such
 * as hover or disabled, its argument gives a colour, glyph or text, and for some kinds the file
 * name supplies a number or symbol. The functions share one painter and mostly leave their pen and
 * brush set, so each sets its own before drawing. drawAnimation() stands apart and returns the
 * bytes of an animated GIF.
 */
#include "drawing.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVector>
#include <QtMath>
#include <cmath>

#include "gif_writer.h"
#include "glyphs.h"

namespace {

const QColor kAccent("#1f8dd9");
const QColor kAccentDark("#136192");
const QColor kInk("#4a5560");

enum class State { Normal, Hover, Pressed, Focus, Disabled, Active };

// The order of the tests is the priority when an entry has several words: one with both "pressed"
// and "focus" counts as Pressed, and "disabled" beats all others.
State stateOf(const PictureEntry& e) {
  if (e.has("disabled")) return State::Disabled;
  if (e.has("pressed")) return State::Pressed;
  if (e.has("hover")) return State::Hover;
  if (e.has("focus") || e.has("focused")) return State::Focus;
  if (e.has("active") || e.has("selected") || e.has("opened")) return State::Active;
  return State::Normal;
}

// "gray" overrides the state. Focus and Active share the normal ink.
QColor glyphColor(const PictureEntry& e) {
  if (e.has("gray")) return QColor("#9e9e9e");
  switch (stateOf(e)) {
    case State::Hover: return kAccent;
    case State::Pressed: return kAccentDark;
    case State::Disabled: return QColor("#b8c0c8");
    default: return kInk;
  }
}

// Reads only the first word of the argument. A word that is no colour, such as "auto", and an
// empty argument give the fallback.
QColor argColor(const PictureEntry& e, const QColor& fallback) {
  const QColor c(e.argument.section(' ', 0, 0));
  return c.isValid() ? c : fallback;
}

// Strikes out a glyph from lower left to upper right. The line is an eighth of the width but at
// least 1.5 thick: 2 for a width of 16, 1.5 for a width of 8. save() and restore() keep the
// caller's pen.
void slash(QPainter& p, const QRectF& r) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor("#d50000"), qMax<qreal>(1.5, r.width() / 8), Qt::SolidLine, Qt::RoundCap));
  p.drawLine(r.bottomLeft() + QPointF(2, -2), r.topRight() + QPointF(-2, 2));
  p.restore();
}

// Draws a rounded box with a vertical gradient derived from base, then a label or glyph on it.
// Active has no branch of its own and looks like Normal.
void button(QPainter& p, const PictureEntry& e, const QRectF& r, const QColor& base) {
  const State s = stateOf(e);
  QColor top = base.lighter(115), bottom = base;
  if (s == State::Hover) {
    top = base.lighter(130);
    bottom = base.lighter(110);
  } else if (s == State::Pressed) {
    top = base.darker(120);
    bottom = base.darker(105);
  } else if (s == State::Disabled) {
    // Disabled is one flat gray whatever the base colour, though the border still comes from base.
    top = bottom = QColor("#e6e9ec");
  }
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(s == State::Focus ? kAccent : base.darker(135), s == State::Focus ? 2 : 1));
  p.setBrush(g);
  // Low buttons get smaller corners: height 12 gives 4, and from height 18 on the radius stays at
  // 6.
  const qreal radius = qMin<qreal>(6, r.height() / 3);
  // Pulled in by one pixel so that the 2-pixel focus border is not cut off at the edge of the
  // picture.
  p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius, radius);

  QString glyph = e.argument;
  if (glyph == "auto") glyph = glyphFromName(e);
  // Without an argument, or when the file name yields no glyph, the button stays blank.
  if (glyph.isEmpty()) return;
  // Picks an ink that stands out from the base. The accent blue has lightness 124 and gets white;
  // the light gray #e4e8ec has 232 and gets the dark ink.
  const bool light = base.lightness() < 160;
  const QColor ink = s == State::Disabled ? QColor("#b8c0c8") : (light ? Qt::white : kInk);
  // Text after "label:" is written on the button; mid(6) skips that prefix. At height 32 the
  // letters are 12 pixels high.
  if (glyph.startsWith("label:")) {
    QFont f("DejaVu Sans");
    f.setPixelSize(int(r.height() * 0.38));
    f.setBold(true);
    p.setFont(f);
    p.setPen(ink);
    p.drawText(r, Qt::AlignCenter, glyph.mid(6));
    return;
  }
  // The glyph takes 62% of the shorter side and is centred, so wide buttons do not stretch it.
  const qreal side = qMin(r.width(), r.height()) * 0.62;
  QRectF g2(0, 0, side, side);
  g2.moveCenter(r.center());
  drawGlyph(p, glyph, g2, ink);
}

void face(QPainter& p, const QRectF& r, int n) {
  // n is the emoticon number of the set; each face has its own mouth and eyes.
  p.setRenderHint(QPainter::Antialiasing);
  // The bright centre lies up and to the left of the middle, which makes the head look round.
  QRadialGradient g(r.center() - QPointF(r.width() * 0.15, r.height() * 0.15), r.width() * 0.6);
  g.setColorAt(0, QColor("#fff27a"));
  g.setColorAt(1, QColor("#f5b800"));
  p.setPen(QPen(QColor("#b07800"), 1));
  p.setBrush(n == 8 ? QBrush(QColor("#e0483a")) : QBrush(g));
  const QRectF head = r.adjusted(1.5, 1.5, -1.5, -1.5);
  p.drawEllipse(head);
  // Turns fractions of the face into pixels, so all features scale with the picture: in a 20 x 20
  // face pt(0.5, 0.68) is (10, 13.6).
  auto pt = [&](qreal fx, qreal fy) { return QPointF(r.left() + fx * r.width(), r.top() + fy * r.height()); };
  const QColor ink("#4a2c00");
  QPen line(ink, r.width() / 14, Qt::SolidLine, Qt::RoundCap);
  const qreal eye = r.width() * 0.06;
  // closed takes precedence over winkLeft. The pen and brush differ on return depending on the
  // branch, so a case that goes on drawing sets them again.
  auto eyes = [&](bool winkLeft, bool closed) {
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    if (closed) {
      p.setPen(line);
      p.drawLine(pt(0.28, 0.4), pt(0.42, 0.4));
      p.drawLine(pt(0.58, 0.4), pt(0.72, 0.4));
      return;
    }
    if (winkLeft) {
      p.setPen(line);
      p.drawLine(pt(0.28, 0.4), pt(0.42, 0.38));
      // The right eye that follows is a filled dot and must not get the thick outline of the wink.
      p.setPen(Qt::NoPen);
    } else {
      p.drawEllipse(pt(0.36, 0.38), eye, eye * 1.4);
    }
    p.drawEllipse(pt(0.64, 0.38), eye, eye * 1.4);
  };
  // Positive depth bends the mouth down into a smile, negative bends it up into a frown, 0 is a
  // straight line. A quadratic curve reaches half way to its control point, so depth 0.16 puts the
  // lowest point at 0.70 of the height, not 0.78.
  auto smile = [&](qreal depth) {
    p.setPen(line);
    p.setBrush(Qt::NoBrush);
    QPainterPath m;
    m.moveTo(pt(0.3, 0.62));
    m.quadTo(pt(0.5, 0.62 + depth), pt(0.7, 0.62));
    p.drawPath(m);
  };
  switch (n) {
    case 1:  // tongue out
      eyes(false, false);
      smile(0.08);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor("#e8505b"));
      // Drawn after the mouth, so the tongue covers part of its line.
      p.drawEllipse(QRectF(pt(0.45, 0.62), QSizeF(r.width() * 0.16, r.height() * 0.18)));
      break;
    case 2:  // wink
      eyes(true, false);
      smile(0.16);
      break;
    case 3:  // puzzled: one big eye, wavy mouth
      p.setPen(Qt::NoPen);
      p.setBrush(ink);
      // The eyes differ in size, so this case draws them itself instead of calling eyes().
      p.drawEllipse(pt(0.36, 0.38), eye * 0.8, eye);
      p.setBrush(Qt::white);
      p.setPen(QPen(ink, 1));
      p.drawEllipse(pt(0.64, 0.37), eye * 1.8, eye * 1.8);
      p.setPen(line);
      p.setBrush(Qt::NoBrush);
      {
        QPainterPath m;
        m.moveTo(pt(0.3, 0.68));
        m.cubicTo(pt(0.42, 0.58), pt(0.55, 0.76), pt(0.7, 0.64));
        p.drawPath(m);
      }
      break;
    case 4:  // sleepy
      eyes(false, true);
      smile(0.0);
      break;
    case 5:  // sleepy and sad
      eyes(false, true);
      smile(-0.1);
      break;
    case 6:  // smile
      eyes(false, false);
      smile(0.16);
      break;
    case 7:  // surprised
      eyes(false, false);
      p.setPen(Qt::NoPen);
      p.setBrush(ink);
      p.drawEllipse(pt(0.5, 0.68), r.width() * 0.09, r.height() * 0.11);
      break;
    case 8:  // little devil: red face, horns, grin
      p.setPen(Qt::NoPen);
      p.setBrush(QColor("#8a1c12"));
      // The horns go over the finished head, their lower corners lying inside it, so no gap shows.
      p.drawPolygon(QPolygonF() << pt(0.18, 0.25) << pt(0.12, 0.02) << pt(0.34, 0.14));
      p.drawPolygon(QPolygonF() << pt(0.82, 0.25) << pt(0.88, 0.02) << pt(0.66, 0.14));
      eyes(false, false);
      smile(0.14);
      break;
    case 9:  // kiss
      eyes(false, false);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor("#e8505b"));
      p.drawEllipse(pt(0.5, 0.66), r.width() * 0.08, r.height() * 0.06);
      break;
    case 10:  // sad
      eyes(false, false);
      smile(-0.12);
      break;
    case 11:  // sad wink with a tear
      eyes(true, false);
      smile(-0.12);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor("#3fa7f0"));
      // One tear, under the open right eye; the winking left eye gets none.
      p.drawEllipse(pt(0.68, 0.52), eye, eye * 1.5);
      break;
    case 12:  // sunglasses
      p.setPen(Qt::NoPen);
      p.setBrush(QColor("#202020"));
      p.drawRoundedRect(QRectF(pt(0.2, 0.3), pt(0.47, 0.46)), 2, 2);
      p.drawRoundedRect(QRectF(pt(0.53, 0.3), pt(0.8, 0.46)), 2, 2);
      p.drawRect(QRectF(pt(0.45, 0.33), pt(0.55, 0.36)));
      smile(0.14);
      break;
    case 13:  // sealed lips
      eyes(false, false);
      p.setPen(line);
      p.drawLine(pt(0.32, 0.66), pt(0.68, 0.66));
      // Three short strokes across the straight mouth look like stitches.
      for (qreal x : {0.4, 0.5, 0.6}) p.drawLine(pt(x, 0.61), pt(x, 0.71));
      break;
    case 14:  // laughing, open mouth
      eyes(false, true);
      p.setPen(QPen(ink, 1));
      p.setBrush(QColor("#7a1f1f"));
      {
        QPainterPath m;
        m.moveTo(pt(0.26, 0.56));
        m.quadTo(pt(0.5, 0.98), pt(0.74, 0.56));
        // Closing the path joins the mouth corners with a straight upper lip.
        m.closeSubpath();
        p.drawPath(m);
      }
      break;
    // Also takes 0, which drawPicture() passes when the file name is not a number, and any number
    // without a case.
    default:  // crying
      eyes(false, false);
      smile(-0.12);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor("#3fa7f0"));
      p.drawEllipse(pt(0.32, 0.54), eye, eye * 1.6);
      p.drawEllipse(pt(0.68, 0.54), eye, eye * 1.6);
      break;
  }
}

// The argument selects a special look or gives a colour. The ball keeps a 12% margin on each side,
// so it fills 76% of the picture.
void ball(QPainter& p, const PictureEntry& e, const QRectF& r) {
  p.setRenderHint(QPainter::Antialiasing);
  const QString a = e.argument;
  const QRectF b = r.adjusted(r.width() * 0.12, r.height() * 0.12, -r.width() * 0.12, -r.height() * 0.12);
  // Leaves the picture transparent; under badge() only the mail sign then appears.
  if (a == "none") return;
  auto shaded = [&](const QColor& c) {
    QRadialGradient g(b.center() - QPointF(b.width() * 0.2, b.height() * 0.2), b.width() * 0.7);
    g.setColorAt(0, c.lighter(150));
    g.setColorAt(1, c);
    p.setPen(QPen(c.darker(140), 1));
    p.setBrush(g);
    p.drawEllipse(b);
  };
  if (a == "half") {
    shaded(QColor("#9e9e9e"));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#3cb043"));
    // Qt counts pie angles in sixteenths of a degree, counterclockwise from three o'clock.
    // Starting at 90 and spanning 180 degrees colours the left half green over the gray ball.
    p.drawPie(b, 90 * 16, 180 * 16);
  } else if (a == "ring") {
    p.setPen(QPen(QColor("#7d8a96"), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(b.adjusted(1, 1, -1, -1));
  } else if (a == "ask" || a == "noauth") {
    shaded(QColor("#c4c9ce"));
    QFont f("DejaVu Sans");
    f.setPixelSize(int(b.height() * 0.85));
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor("#2f3a44"));
    p.drawText(b, Qt::AlignCenter, a == "ask" ? "?" : "!");
  } else if (a == "error") {
    shaded(QColor("#d50000"));
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    // Cutting 30% off each side leaves the white cross in the middle 40% of the ball.
    const QRectF x = b.adjusted(b.width() * 0.3, b.height() * 0.3, -b.width() * 0.3, -b.height() * 0.3);
    p.drawLine(x.topLeft(), x.bottomRight());
    p.drawLine(x.topRight(), x.bottomLeft());
  } else {
    shaded(argColor(e, QColor("#9e9e9e")));
    // This one colour also gets a white bar, 2 pixels high and 56% of the ball wide. The text is
    // compared exactly, so the same colour in capital letters has no bar.
    if (a.contains("#d50000")) {
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawRect(QRectF(b.left() + b.width() * 0.22, b.center().y() - 1, b.width() * 0.56, 2));
    }
  }
}

QImage strip(const PictureEntry& e) {
  // 20 square frames side by side: the symbol pulses and fades.
  const int h = e.size.height();
  QImage img(e.size, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  // The file name up to its first dot decides both the symbol and the colour.
  const QString base = e.path.section('/', -1).section('.', 0, 0);
  const QString glyph = base.endsWith("chat") || base.endsWith("message") ? "chat"
                        : base.endsWith("file")                          ? "file"
                                                                         : "refresh";
  // The frame count follows from the size: 320 x 16 holds 20 frames.
  const int frames = e.size.width() / h;
  for (int i = 0; i < frames; ++i) {
    // Runs from 1 in the first frame down to 0 half way and back up, so the last frame leads
    // smoothly into the first.
    const qreal phase = 0.5 + 0.5 * std::cos(2 * M_PI * i / frames);
    p.setOpacity(0.35 + 0.65 * phase);
    const QColor c = base.endsWith("connect") ? QColor("#3cb043") : kAccent;
    // The symbol shrinks as it fades: at phase 0 a frame 16 high has an inset of 1.92 on each side
    // and opacity 0.35.
    const qreal inset = (1 - phase) * h * 0.12;
    drawGlyph(p, glyph, QRectF(i * h + inset, inset, h - 2 * inset, h - 2 * inset), c);
  }
  return img;
}

// A glyph centred in the picture, named by the argument or by the file name.
void glyphPicture(QPainter& p, const PictureEntry& e, const QRectF& r) {
  // The argument is a glyph name and an optional colour. "auto" takes the glyph from the file
  // name, and without a valid second word the colour follows the state.
  const QString first = e.argument.section(' ', 0, 0);
  const QString g = first == "auto" ? glyphFromName(e) : first;
  const QColor given(e.argument.section(' ', 1, 1));
  const qreal side = qMin(r.width(), r.height());
  QRectF box(0, 0, side, side);
  box.moveCenter(r.center());
  // Pictures more than twice as long as wide use their whole area: 40 x 16 is filled, while 30 x
  // 16 gets a centred 16 x 16 box.
  if (r.width() > 2 * r.height() || r.height() > 2 * r.width()) box = r;
  drawGlyph(p, g, box, given.isValid() ? given : glyphColor(e));
  if (e.has("off") || e.has("banned")) {
    if (e.has("off")) slash(p, box);
  }
}

// A ball with a mail badge.
void badge(QPainter& p, const PictureEntry& e, const QRectF& r) {
  // The ball comes first, because the mail sign overlaps its lower right part.
  ball(p, e, r);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::white, 1));
  p.setBrush(QColor("#e16806"));
  // These positions leave out r.left() and r.top(), so r must start at the origin, as the one from
  // drawPicture() does.
  p.drawRoundedRect(QRectF(r.width() * 0.4, r.height() * 0.45, r.width() * 0.6, r.height() * 0.5), 2, 2);
  p.setPen(QPen(Qt::white, 1));
  // Two strokes meeting in a V form the envelope's flap.
  p.drawPolyline(QPolygonF() << QPointF(r.width() * 0.45, r.height() * 0.52)
                             << QPointF(r.width() * 0.7, r.height() * 0.72)
                             << QPointF(r.width() * 0.95, r.height() * 0.52));
}

// Panels, frames, input fields and tabs: a rounded box by kind and state.
void panel(QPainter& p, const PictureEntry& e, const QRectF& r, const QString& k) {
  p.setRenderHint(QPainter::Antialiasing);
  QColor fill = argColor(e, Qt::white), border = fill.darker(125);
  if (k == "frame") {
    // "auto" colours the border by state. A frame has no fill, so whatever lies beneath the
    // picture shows through.
    border = e.argument == "auto" ? glyphColor(e) : argColor(e, Qt::gray);
    fill = Qt::transparent;
  } else if (k == "input") {
    // An input field ignores the argument; only its state words matter.
    fill = e.has("disabled") ? QColor("#f0f0f0") : Qt::white;
    border = (e.has("focus") || e.has("focused")) ? kAccent : QColor("#b9c2ca");
  } else if (k == "tab") {
    const State s = stateOf(e);
    fill = s == State::Active   ? Qt::white
           : s == State::Hover  ? QColor("#eaf3fb")
           : s == State::Pressed ? QColor("#d3e6f6")
                                 : QColor("#e3e8ee");
    if (e.has("sub")) fill = fill.lighter(104);
    border = QColor("#b9c2ca");
  }
  p.setPen(QPen(border, 1));
  p.setBrush(fill);
  // Other boxes take a quarter of the shorter side, at most 8: a side of 20 gives 5. Tabs keep 4
  // at every size.
  const qreal radius = k == "tab" ? 4 : qMin<qreal>(8, qMin(r.width(), r.height()) / 4);
  // Half a pixel inwards puts the 1-pixel border exactly on the outer row of pixels.
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  if (k == "tab" && stateOf(e) == State::Active) {
    // The accent bar along the bottom marks the active tab.
    p.fillRect(QRectF(2, r.height() - 3, r.width() - 4, 3), kAccent);
  }
}

// Check boxes and radio buttons by state.
void toggle(QPainter& p, const PictureEntry& e, const QRectF& r, const QString& k) {
  p.setRenderHint(QPainter::Antialiasing);
  // Kept apart from the state, so a disabled box that is on still shows its mark, in gray.
  const bool on = e.has("on") || e.has("selected");
  const State s = stateOf(e);
  const QColor border = s == State::Disabled ? QColor("#c8ced4") : (s == State::Focus ? kAccent : QColor("#7d8a96"));
  p.setPen(QPen(border, s == State::Focus ? 2 : 1));
  p.setBrush(s == State::Disabled ? QColor("#f0f0f0") : Qt::white);
  const QRectF box = r.adjusted(1.5, 1.5, -1.5, -1.5);
  if (k == "check") {
    p.drawRoundedRect(box, 2, 2);
    if (on) {
      p.setPen(QPen(s == State::Disabled ? QColor("#b8c0c8") : kAccent, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPolyline(QPolygonF() << QPointF(r.width() * 0.25, r.height() * 0.52)
                                 << QPointF(r.width() * 0.43, r.height() * 0.72)
                                 << QPointF(r.width() * 0.76, r.height() * 0.3));
    }
  } else {
    p.drawEllipse(box);
    if (on) {
      p.setPen(Qt::NoPen);
      p.setBrush(s == State::Disabled ? QColor("#b8c0c8") : kAccent);
      p.drawEllipse(r.center(), r.width() * 0.22, r.height() * 0.22);
    }
  }
}

// Level meters: a filled microphone or bars, the level from the file name.
void levelMeter(QPainter& p, const PictureEntry& e, const QRectF& r) {
  const QString base = e.path.section('/', -1).section('.', 0, 0);
  // The number after the last underscore, so "mic_40" gives 40. A name without a number there
  // counts as level 0.
  const int level = base.section('_', -1).toInt();
  const bool mic = base.startsWith("mic");
  if (mic) {
    drawGlyph(p, "mic", r, QColor("#9e9e9e"));
    // The green copy is clipped to the lower part of the gray one: at level 40 it starts at 60% of
    // the height, at level 0 nothing of it shows.
    p.setClipRect(QRectF(0, r.height() * (1 - level / 100.0), r.width(), r.height()));
    drawGlyph(p, "mic", r, QColor("#3cb043"));
  } else {
    const int bars = 10;
    const qreal w = r.width() / bars;
    for (int i = 0; i < bars; ++i) {
      // A bar lights up once the level exceeds its lower bound, so 35 lights four bars. The last
      // three light up orange instead of green.
      const QColor c = i * 10 < level ? (i < 7 ? QColor("#3cb043") : QColor("#f0a30a")) : QColor("#d6dce2");
      p.fillRect(QRectF(i * w + 1, 1, w - 2, r.height() - 2), c);
    }
  }
}

// Dial-pad keys.
void digit(QPainter& p, const PictureEntry& e, const QRectF& r) {
  // button() also draws the entry's argument, so a glyph given there would lie beneath the key's
  // character.
  button(p, e, r, QColor("#e4e8ec"));
  const QString key = e.path.section('/', -1).section('.', 0, 0).section('_', -1);
  QFont f("DejaVu Sans");
  f.setPixelSize(int(r.height() * 0.5));
  p.setFont(f);
  p.setPen(kInk);
  // The letters "s" and "w" in the file name stand for the star and hash keys; other names are
  // printed as they are.
  p.drawText(r, Qt::AlignCenter, key == "s" ? "*" : key == "w" ? "#" : key);
}

// The product logo: a letter in a ball or the mark with the name.
void logo(QPainter& p, const PictureEntry& e, const QRectF& r) {
  p.setRenderHint(QPainter::Antialiasing);
  const QString text = e.argument.isEmpty() ? "Parlavo" : e.argument;
  // A one-character argument gives the ball with that letter; longer text gives the mark followed
  // by the text.
  if (text.size() == 1) {
    p.setPen(Qt::NoPen);
    // The whole path is searched, so a folder with "offline" in its name turns the ball gray too.
    p.setBrush(e.path.contains("offline") ? QColor("#9e9e9e") : kAccent);
    p.drawEllipse(r.adjusted(1, 1, -1, -1));
    QFont f("DejaVu Sans");
    f.setBold(true);
    f.setPixelSize(int(r.height() * 0.62));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, text);
  } else {
    const qreal d = r.height() * 0.8;
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(QRectF(r.height() * 0.1, r.height() * 0.1, d, d));
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF() << QPointF(d * 0.45, d * 0.35) << QPointF(d * 0.85, d * 0.6)
                              << QPointF(d * 0.45, d * 0.85));
    QFont f("DejaVu Sans");
    f.setBold(true);
    f.setPixelSize(int(r.height() * 0.5));
    p.setFont(f);
    p.setPen(kAccentDark);
    // The mark occupies a square as wide as the picture is high, so the text starts to its right.
    p.drawText(QRectF(r.height(), 0, r.width() - r.height(), r.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
  }
}

}  // namespace

// An unknown kind returns a null image and writes the message through error, which must therefore
// point to a string.
QImage drawPicture(const PictureEntry& e, QString* error) {
  QImage img(e.size, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  const QRectF r(QPointF(0, 0), QSizeF(e.size));
  const QString& k = e.kind;
  if (k == "button") {
    button(p, e, r, QColor("#e4e8ec"));
  } else if (k == "graybutton") {
    button(p, e, r, QColor("#c9d0d6"));
  } else if (k == "bluebutton") {
    button(p, e, r, kAccent);
  } else if (k == "redbutton") {
    button(p, e, r, QColor("#d9342b"));
  } else if (k == "glyph") {
    glyphPicture(p, e, r);
  } else if (k == "ball") {
    ball(p, e, r);
  } else if (k == "badge") {
    badge(p, e, r);
  } else if (k == "fill") {
    p.fillRect(r, argColor(e, Qt::lightGray));
  } else if (k == "panel" || k == "frame" || k == "input" || k == "tab") {
    panel(p, e, r, k);
  } else if (k == "line") {
    p.fillRect(r, argColor(e, Qt::gray));
  } else if (k == "track") {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#d6dce2"));
    // Half the shorter side makes the ends fully round: 40 x 8 has radius 4.
    const qreal rad = qMin(r.width(), r.height()) / 2;
    p.drawRoundedRect(r, rad, rad);
  } else if (k == "check" || k == "radio") {
    toggle(p, e, r, k);
  } else if (k == "level") {
    levelMeter(p, e, r);
  } else if (k == "digit") {
    digit(p, e, r);
  } else if (k == "logo") {
    logo(p, e, r);
  } else if (k == "face") {
    // The face number is the file name before its first dot, so "7.png" draws face 7.
    face(p, r, e.path.section('/', -1).section('.', 0, 0).toInt());
  } else if (k == "strip") {
    // strip() paints an image of its own, so the one begun here is dropped.
    p.end();
    return strip(e);
  } else if (k == "placeholder") {
    p.fillRect(r, QColor("#e0e0e0"));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor("#a0a0a0"), 2));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
  } else {
    *error = QString("line %1: unknown kind '%2'").arg(e.line).arg(k);
    return {};
  }
  return img;
}

QByteArray drawAnimation(const PictureEntry& e) {
  // A ring of dots, one lit more each frame.
  const int frames = 12;
  // There are as many frames as dots, so the light advances one dot per frame and a thirteenth
  // frame would equal the first.
  QVector<QImage> images;
  for (int i = 0; i < frames; ++i) {
    QImage img(e.size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QPointF c(e.size.width() / 2.0, e.size.height() / 2.0);
    const qreal rad = qMin(e.size.width(), e.size.height()) * 0.36;
    for (int d = 0; d < frames; ++d) {
      // Frames since dot d was the brightest. Adding frames keeps the remainder from going
      // negative: frame 2 and dot 11 give 3, which is half faded.
      const int age = (i - d + frames) % frames;
      // Fade towards a pale tint; GIF has no partial transparency.
      const qreal t = qMin(1.0, age / 6.0);
      const QColor pale("#d6e6f3");
      const QColor col = QColor::fromRgbF(kAccent.redF() * (1 - t) + pale.redF() * t,
                                          kAccent.greenF() * (1 - t) + pale.greenF() * t,
                                          kAccent.blueF() * (1 - t) + pale.blueF() * t);
      p.setBrush(col);
      const qreal a = 2 * M_PI * d / frames;
      // Dot 0 is at the top and, as y grows downwards, the dots run clockwise, with dot 3 at the
      // right. Radius plus dot reach 0.432 of the shorter side, so nothing is cut off.
      p.drawEllipse(c + QPointF(rad * std::sin(a), -rad * std::cos(a)), rad * 0.2, rad * 0.2);
    }
    images.append(img);
  }
  return writeAnimatedGif(images, 8);
}
