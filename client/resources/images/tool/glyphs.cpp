/*
 * Draws named symbols whose points are given mostly as fractions of a target rectangle, so the
 * shapes scale with it. drawGlyph saves the painter, sets a filled style without outline and
 * offers the name to five group functions in turn. Each one either draws the symbol and returns
 * true, or returns false with the painter untouched, so the first match ends the search; if none
 * matches, a dot is drawn. Line symbols change the shared painter through stroke, and the final
 * restore undoes that. glyphFromName works apart from the painter and picks a symbol name for a
 * manifest entry.
 */
#include "glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <cmath>

#include "manifest.h"

namespace {

// Turns fractions into a point: 0, 0 is the top left corner and 1, 1 the bottom right. In a 40 by
// 40 rectangle at (10, 20), the fractions 0.25 and 0.5 give (20, 40). Nothing is clamped, so
// fractions outside 0 to 1 land outside the rectangle.
QPointF at(const QRectF& r, qreal fx, qreal fy) {
  return QPointF(r.left() + fx * r.width(), r.top() + fy * r.height());
}

// The last two fractions are a size, not the opposite corner: 0.33 with a width of 0.34 ends at
// 0.67. The result can serve as the rectangle of another symbol, which shrinks that symbol as a
// whole.
QRectF sub(const QRectF& r, qreal fx, qreal fy, qreal fw, qreal fh) {
  return QRectF(at(r, fx, fy), QSizeF(fw * r.width(), fh * r.height()));
}

void arrow(QPainter& p, const QRectF& r, int dir) {
  // dir: 0 left, 1 right, 2 up, 3 down; a filled triangle.
  QPolygonF t;
  switch (dir) {
    case 0: t << at(r, 0.7, 0.15) << at(r, 0.25, 0.5) << at(r, 0.7, 0.85); break;
    case 1: t << at(r, 0.3, 0.15) << at(r, 0.75, 0.5) << at(r, 0.3, 0.85); break;
    case 2: t << at(r, 0.15, 0.72) << at(r, 0.5, 0.25) << at(r, 0.85, 0.72); break;
    // Any direction other than 0, 1 or 2 ends here and points down.
    default: t << at(r, 0.15, 0.28) << at(r, 0.5, 0.75) << at(r, 0.85, 0.28); break;
  }
  p.drawPolygon(t);
}

void person(QPainter& p, const QRectF& r) {
  p.drawEllipse(sub(r, 0.33, 0.1, 0.34, 0.34));
  QPainterPath body;
  body.moveTo(at(r, 0.15, 0.92));
  // The curve does not reach its control points at 0.45. Its top is at (2 * 0.92 + 6 * 0.45) / 8,
  // about 0.57, which leaves a gap below the head, whose lower edge is at 0.44.
  body.cubicTo(at(r, 0.15, 0.45), at(r, 0.85, 0.45), at(r, 0.85, 0.92));
  body.closeSubpath();
  p.drawPath(body);
}

void phone(QPainter& p, const QRectF& r) {
  // A handset seen from the side: ear and mouth pieces joined by a grip.
  QPainterPath h;
  h.moveTo(at(r, 0.08, 0.62));
  h.cubicTo(at(r, 0.08, 0.22), at(r, 0.92, 0.22), at(r, 0.92, 0.62));
  h.lineTo(at(r, 0.92, 0.78));
  h.lineTo(at(r, 0.66, 0.78));
  h.lineTo(at(r, 0.66, 0.58));
  // Runs back from right to left as the underside of the grip. It peaks at 0.52 and the outer
  // curve at 0.32, so the grip is 0.2 thick in the middle.
  h.cubicTo(at(r, 0.58, 0.5), at(r, 0.42, 0.5), at(r, 0.34, 0.58));
  h.lineTo(at(r, 0.34, 0.78));
  h.lineTo(at(r, 0.08, 0.78));
  h.closeSubpath();
  p.drawPath(h);
}

void bubble(QPainter& p, const QRectF& r) {
  QPainterPath b;
  b.addRoundedRect(sub(r, 0.08, 0.12, 0.84, 0.56), r.width() * 0.15, r.width() * 0.15);
  QPolygonF tail;
  tail << at(r, 0.25, 0.6) << at(r, 0.2, 0.9) << at(r, 0.5, 0.65);
  b.addPolygon(tail);
  // The tail overlaps the body, whose lower edge is at 0.68. Under the path's default odd-even
  // rule that overlap would be left unfilled; simplified() merges both shapes into one outline.
  p.drawPath(b.simplified());
}

// Sixteen steps of 22.5 degrees alternate between the outer and inner radius, which gives eight
// teeth. Each step adds two points 0.2 radians either side of its angle, nearly half the step of
// 0.39, so the flanks are steep. The radii use the width alone, which keeps the wheel round in a
// rectangle that is not square.
void cog(QPainter& p, const QRectF& r) {
  const QPointF c = r.center();
  const qreal ro = r.width() * 0.46, ri = r.width() * 0.33;
  QPolygonF g;
  for (int i = 0; i < 16; ++i) {
    const qreal a = i * M_PI / 8;
    const qreal rad = (i % 2 == 0) ? ro : ri;
    g << c + QPointF(rad * std::cos(a - 0.2), rad * std::sin(a - 0.2))
      << c + QPointF(rad * std::cos(a + 0.2), rad * std::sin(a + 0.2));
  }
  QPainterPath path;
  path.addPolygon(g);
  path.addEllipse(c, r.width() * 0.13, r.width() * 0.13);
  // The circle lies inside the toothed outline, so the odd-even rule leaves it open as the hub
  // hole and the background shows through.
  path.setFillRule(Qt::OddEvenFill);
  p.drawPath(path);
}

// Switches from filled shapes to outlines. The change lasts for the rest of the symbol, so filled
// parts must be drawn before this call, as with the capsule of "mic", or the brush must be set
// again afterwards.
void stroke(QPainter& p, const QPen& pen) {
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
}

// Window and navigation glyphs.
bool drawWindowGlyph(QPainter& p, const QString& name, const QRectF& r, const QPen& pen) {
  if (name == "left") arrow(p, r, 0);
  else if (name == "right") arrow(p, r, 1);
  else if (name == "up" || name == "top") arrow(p, r, 2);
  else if (name == "down") arrow(p, r, 3);
  else if (name == "close" || name == "del") {
    stroke(p, pen);
    p.drawLine(at(r, 0.22, 0.22), at(r, 0.78, 0.78));
    p.drawLine(at(r, 0.78, 0.22), at(r, 0.22, 0.78));
  } else if (name == "minimize" || name == "hide") {
    p.drawRect(sub(r, 0.2, 0.66, 0.6, 0.14));
  } else if (name == "expand" || name == "fullscreen" || name == "fit") {
    stroke(p, pen);
    for (int i = 0; i < 4; ++i) {
      // The low bit of i picks left or right and i / 2 picks top or bottom; the arms point inwards
      // from that corner. For i = 3 the corner is (0.8, 0.8) and the arms end at 0.55.
      const qreal x = (i % 2) ? 0.8 : 0.2, y = (i / 2) ? 0.8 : 0.2;
      const qreal dx = (i % 2) ? -0.25 : 0.25, dy = (i / 2) ? -0.25 : 0.25;
      p.drawLine(at(r, x, y), at(r, x + dx, y));
      p.drawLine(at(r, x, y), at(r, x, y + dy));
    }
  } else if (name == "root") {
    stroke(p, pen);
    p.drawRect(sub(r, 0.22, 0.22, 0.56, 0.56));
  } else if (name == "menu") {
    for (int i = 0; i < 3; ++i) p.drawRect(sub(r, 0.18, 0.22 + i * 0.24, 0.64, 0.1));
  } else if (name == "dragholder") {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 2; ++j)
        p.drawEllipse(at(r, 0.3 + 0.4 * j, 0.25 + 0.25 * i), r.width() * 0.05 + 0.6, r.height() * 0.05 + 0.6);
  } else if (name == "colon") {
    // Both radii come from the width, so the dots stay round in a narrow rectangle. They stand
    // apart only when the height is more than about 1.67 times the width.
    p.drawEllipse(at(r, 0.5, 0.32), r.width() * 0.3, r.width() * 0.3);
    p.drawEllipse(at(r, 0.5, 0.68), r.width() * 0.3, r.width() * 0.3);
  } else {
    return false;
  }
  return true;
}

// Device, tool and moderation glyphs.
bool drawDeviceGlyph(QPainter& p, const QString& name, const QRectF& r, const QPen& pen) {
  if (name == "cam") {
    p.drawRoundedRect(sub(r, 0.08, 0.28, 0.58, 0.44), 2, 2);
    QPolygonF lens;
    lens << at(r, 0.66, 0.5) << at(r, 0.94, 0.28) << at(r, 0.94, 0.72);
    p.drawPolygon(lens);
  } else if (name == "mic") {
    p.drawRoundedRect(sub(r, 0.36, 0.08, 0.28, 0.5), r.width() * 0.14, r.width() * 0.14);
    stroke(p, pen);
    // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock. Starting at 180
    // and sweeping 180 gives the lower half, whose lowest point at 0.72 is where the stem begins.
    p.drawArc(sub(r, 0.24, 0.3, 0.52, 0.42), 180 * 16, 180 * 16);
    p.drawLine(at(r, 0.5, 0.72), at(r, 0.5, 0.9));
    p.drawLine(at(r, 0.34, 0.9), at(r, 0.66, 0.9));
  } else if (name == "speaker") {
    QPolygonF s;
    s << at(r, 0.1, 0.38) << at(r, 0.28, 0.38) << at(r, 0.52, 0.15) << at(r, 0.52, 0.85)
      << at(r, 0.28, 0.62) << at(r, 0.1, 0.62);
    p.drawPolygon(s);
    stroke(p, pen);
    // From -60 through 120 degrees the arc ends at +60, so both waves open towards the cone and
    // bulge to the right.
    p.drawArc(sub(r, 0.42, 0.3, 0.3, 0.4), -60 * 16, 120 * 16);
    p.drawArc(sub(r, 0.38, 0.15, 0.5, 0.7), -60 * 16, 120 * 16);
  } else if (name == "cog" || name == "settings") {
    cog(p, r);
  } else if (name == "banned") {
    stroke(p, pen);
    p.drawEllipse(sub(r, 0.14, 0.14, 0.72, 0.72));
    p.drawLine(at(r, 0.26, 0.74), at(r, 0.74, 0.26));
  } else if (name == "presenter") {
    p.drawRect(sub(r, 0.1, 0.12, 0.8, 0.5));
    stroke(p, pen);
    p.drawLine(at(r, 0.5, 0.62), at(r, 0.5, 0.88));
    p.drawLine(at(r, 0.3, 0.88), at(r, 0.7, 0.88));
  } else if (name == "smile") {
    stroke(p, pen);
    p.drawEllipse(sub(r, 0.12, 0.12, 0.76, 0.76));
    p.drawArc(sub(r, 0.3, 0.3, 0.4, 0.4), 200 * 16, 140 * 16);
    // A point is drawn with the round pen, so each eye is a dot as wide as the line.
    p.drawPoint(at(r, 0.38, 0.4));
    p.drawPoint(at(r, 0.62, 0.4));
  } else if (name == "clip") {
    stroke(p, pen);
    QPainterPath c;
    c.moveTo(at(r, 0.62, 0.3));
    c.lineTo(at(r, 0.62, 0.75));
    // arcTo takes whole degrees, unlike drawArc, and a negative sweep runs clockwise. This arc
    // goes from (0.62, 0.75) round the bottom to (0.3, 0.75); the next one goes over the top from
    // (0.3, 0.22) to (0.74, 0.22), so the wire is one unbroken line.
    c.arcTo(sub(r, 0.3, 0.6, 0.32, 0.3), 0, -180);
    c.lineTo(at(r, 0.3, 0.22));
    c.arcTo(sub(r, 0.3, 0.08, 0.44, 0.28), 180, -180);
    c.lineTo(at(r, 0.74, 0.7));
    p.drawPath(c);
  } else {
    return false;
  }
  return true;
}

// People, messaging, layout and whiteboard glyphs.
bool drawPeopleGlyph(QPainter& p, const QString& name, const QRectF& r, const QPen& pen) {
  if (name == "person" || name == "addcontact" || name == "add_participant" ||
      name == "remove_participant") {
    // The figure is narrowed to leave room at the right for the sign. The horizontal bar alone is
    // a minus; the upright bar makes it a plus.
    person(p, sub(r, 0.0, 0.0, 0.8, 1.0));
    if (name != "person") {
      stroke(p, pen);
      p.drawLine(at(r, 0.72, 0.3), at(r, 0.98, 0.3));
      if (name != "remove_participant") p.drawLine(at(r, 0.85, 0.17), at(r, 0.85, 0.43));
    }
  } else if (name == "people" || name == "conf" || name == "head_addparticipants") {
    person(p, sub(r, 0.3, 0.05, 0.7, 0.9));
    // Set between the two figures so that only the front one is translucent. It stays in force
    // until drawGlyph restores the painter.
    p.setOpacity(0.75);
    person(p, sub(r, 0.0, 0.15, 0.6, 0.85));
  } else if (name == "mail") {
    stroke(p, pen);
    p.drawRect(sub(r, 0.12, 0.24, 0.76, 0.52));
    p.drawPolyline(QPolygonF() << at(r, 0.12, 0.24) << at(r, 0.5, 0.55) << at(r, 0.88, 0.24));
  } else if (name == "save") {
    p.drawRoundedRect(sub(r, 0.15, 0.15, 0.7, 0.7), 2, 2);
    // The label is painted white rather than cut out, so it is white on any background.
    p.setBrush(Qt::white);
    p.drawRect(sub(r, 0.3, 0.2, 0.4, 0.2));
  } else if (name == "share" || name == "send") {
    QPolygonF s;
    s << at(r, 0.1, 0.15) << at(r, 0.92, 0.5) << at(r, 0.1, 0.85) << at(r, 0.24, 0.5);
    p.drawPolygon(s);
  } else if (name == "hand") {
    p.drawRoundedRect(sub(r, 0.3, 0.4, 0.44, 0.5), 3, 3);
    // The fingers are 0.09 wide at steps of 0.11, and i % 3 lowers their tops by 0, 0.03, 0.06 and
    // 0. Their lower ends reach into the palm, which starts at 0.4.
    for (int i = 0; i < 4; ++i) p.drawRoundedRect(sub(r, 0.3 + i * 0.11, 0.12 + (i % 3) * 0.03, 0.09, 0.4), 2, 2);
  } else if (name == "enter") {
    stroke(p, pen);
    p.drawPolyline(QPolygonF() << at(r, 0.5, 0.15) << at(r, 0.85, 0.15) << at(r, 0.85, 0.85) << at(r, 0.5, 0.85));
    p.drawLine(at(r, 0.12, 0.5), at(r, 0.62, 0.5));
    p.drawPolyline(QPolygonF() << at(r, 0.45, 0.32) << at(r, 0.64, 0.5) << at(r, 0.45, 0.68));
  } else if (name.startsWith("layout")) {
    // Reads the number after the six letters of "layout". Without a valid number toInt gives 0,
    // which draws the large pane with three small ones, while 2 leaves the small ones out and 1
    // adds a white disc.
    const int n = name.mid(6).toInt();
    if (n == 4) {
      for (int i = 0; i < 4; ++i) p.drawRect(sub(r, 0.15 + (i % 2) * 0.37, 0.15 + (i / 2) * 0.37, 0.33, 0.33));
    } else {
      p.drawRect(sub(r, 0.15, 0.15, 0.7, 0.48));
      const int small = n == 2 ? 0 : 3;
      for (int i = 0; i < small; ++i) p.drawRect(sub(r, 0.15 + i * 0.245, 0.68, 0.21, 0.17));
      if (n == 1) {
        p.setBrush(Qt::white);
        p.drawEllipse(at(r, 0.5, 0.39), r.width() * 0.07, r.width() * 0.07);
      }
    }
  } else if (name == "whiteboard" || name == "edit") {
    stroke(p, pen);
    if (name == "whiteboard") p.drawRect(sub(r, 0.12, 0.15, 0.76, 0.55));
    p.drawLine(at(r, 0.28, 0.8), at(r, 0.78, 0.3));
    p.drawLine(at(r, 0.2, 0.88), at(r, 0.28, 0.8));
  } else {
    return false;
  }
  return true;
}

// Call, notice and search glyphs.
bool drawCallGlyph(QPainter& p, const QString& name, const QRectF& r, const QColor& color, const QPen& pen) {
  if (name == "phone" || name == "call") {
    phone(p, r);
  } else if (name == "callin" || name == "callout") {
    phone(p, sub(r, 0.0, 0.25, 0.8, 0.75));
    stroke(p, pen);
    if (name == "callin") {
      p.drawLine(at(r, 0.9, 0.1), at(r, 0.6, 0.4));
      p.drawPolyline(QPolygonF() << at(r, 0.6, 0.2) << at(r, 0.6, 0.4) << at(r, 0.8, 0.4));
    } else {
      p.drawLine(at(r, 0.6, 0.4), at(r, 0.9, 0.1));
      p.drawPolyline(QPolygonF() << at(r, 0.7, 0.1) << at(r, 0.9, 0.1) << at(r, 0.9, 0.3));
    }
  } else if (name == "chat" || name == "message" || name == "headline") {
    bubble(p, r);
  } else if (name == "play") {
    arrow(p, r, 1);
  } else if (name == "warning" || name == "error") {
    QPolygonF t;
    t << at(r, 0.5, 0.08) << at(r, 0.95, 0.9) << at(r, 0.05, 0.9);
    p.drawPolygon(t);
    p.setBrush(Qt::white);
    p.drawRect(sub(r, 0.46, 0.35, 0.08, 0.3));
    p.drawRect(sub(r, 0.46, 0.72, 0.08, 0.08));
  } else if (name == "info" || name == "system") {
    p.drawEllipse(sub(r, 0.1, 0.1, 0.8, 0.8));
    p.setBrush(Qt::white);
    p.drawRect(sub(r, 0.44, 0.42, 0.12, 0.32));
    p.drawEllipse(at(r, 0.5, 0.3), r.width() * 0.07, r.width() * 0.07);
  } else if (name == "refresh" || name == "connecting") {
    stroke(p, pen);
    p.drawArc(sub(r, 0.18, 0.18, 0.64, 0.64), 30 * 16, 280 * 16);
    // stroke removed the brush, so the filled style is set again for the arrow head. This is why
    // the function takes the colour as well as the pen.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    QPolygonF h;
    h << at(r, 0.62, 0.08) << at(r, 0.9, 0.3) << at(r, 0.6, 0.42);
    p.drawPolygon(h);
  } else if (name == "search") {
    stroke(p, pen);
    p.drawEllipse(sub(r, 0.12, 0.12, 0.5, 0.5));
    p.drawLine(at(r, 0.56, 0.56), at(r, 0.88, 0.88));
  } else {
    return false;
  }
  return true;
}

// Group, folder, clock and status glyphs.
bool drawFolderGlyph(QPainter& p, const QString& name, const QRectF& r, const QPen& pen) {
  const qreal lw = pen.widthF();
  if (name == "addgroup" || name == "group" || name == "closed" || name == "open" ||
      name == "empty" || name == "file") {
    QPolygonF f;
    f << at(r, 0.08, 0.22) << at(r, 0.4, 0.22) << at(r, 0.48, 0.32) << at(r, 0.92, 0.32)
      << at(r, 0.92, 0.82) << at(r, 0.08, 0.82);
    // Only "empty" is drawn as an outline; the other names keep the fill set by drawGlyph.
    if (name == "empty") {
      stroke(p, pen);
    }
    p.drawPolygon(f);
    if (name == "addgroup" || name == "open") {
      p.setPen(QPen(Qt::white, lw));
      p.drawLine(at(r, 0.5, 0.42), at(r, 0.5, 0.72));
      if (name == "addgroup") p.drawLine(at(r, 0.35, 0.57), at(r, 0.65, 0.57));
    }
  } else if (name == "clock") {
    stroke(p, pen);
    p.drawEllipse(sub(r, 0.1, 0.1, 0.8, 0.8));
    p.drawLine(r.center(), at(r, 0.5, 0.25));
    p.drawLine(r.center(), at(r, 0.7, 0.55));
  } else if (name == "online" || name == "offline") {
    // The status dots have fixed colours and ignore the one the caller asked for.
    p.setBrush(name == "online" ? QColor("#3cb043") : QColor("#9e9e9e"));
    p.drawEllipse(sub(r, 0.15, 0.15, 0.7, 0.7));
  } else {
    return false;
  }
  return true;
}

}  // namespace

void drawGlyph(QPainter& p, const QString& name, const QRectF& rect, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = rect;
  // The line is a ninth of the width but at least 1.2: 18 pixels give 2, while 9 pixels would give
  // 1 and are raised to 1.2.
  const qreal lw = qMax<qreal>(1.2, r.width() / 9);
  QPen pen(color, lw, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  if (!drawWindowGlyph(p, name, r, pen) && !drawDeviceGlyph(p, name, r, pen) && !drawPeopleGlyph(p, name, r, pen) &&
      !drawCallGlyph(p, name, r, color, pen) && !drawFolderGlyph(p, name, r, pen))
    p.drawEllipse(sub(r, 0.3, 0.3, 0.4, 0.4));
  p.restore();
}

QString glyphFromName(const PictureEntry& e) {
  // The most telling word of the file name decides.
  static const char* const words[] = {
      "cam", "mic", "speaker", "cog", "banned", "presenter", "close", "expand", "hide",
      "root", "left", "right", "up", "down", "top", "call", "chat", "conf", "headline",
      "system", "message", "file", "connect", "settings", "online", "offline",
      "connecting", "error", "closed", "empty", "open"};
  const QString base = e.path.section('/', -1).section('.', 0, 0);
  // These longer names are looked for first, before the general word list can settle on a shorter
  // word.
  for (const char* w : {"add_participant", "remove_participant", "head_addparticipants"}) {
    if (base.contains(w)) return w;
  }
  if (base.contains("opened")) return e.has("trigger") ? "right" : "up";
  // Names containing "group" are left to the word list, where "closed" stands for a folder instead
  // of an arrow.
  if (base.contains("closed") && !base.contains("group")) return e.has("trigger") ? "left" : "down";
  for (const char* w : words) {
    // The first match in list order wins, so the order of the words is their priority. "connect"
    // is translated because no group function draws that name; a new word needs a branch in one of
    // them or it shows as a dot.
    if (e.has(w)) return w == QString("connect") ? "refresh" : QString(w);
  }
  // No group function knows "dot", so drawGlyph falls through to its small circle.
  return "dot";
}
