// Draws the workstation's toolbar and window icons:
//   mkicons OUTDIR
// Every toolbar icon is a 48x48 PNG on a transparent background, drawn so that it stays
// legible when the toolbar shows it at 24 px: strokes are 4 px wide, 2 px at half size. The
// palette is kept to light grey on the dark operator console plus one blue accent; only the
// exposure-ready state uses yellow and only the emergency registration uses red, so those two
// stand out at a glance.
// Also writes the application icon (quendril.png) and the splash logo (logo.bmp).
// Run with QT_QPA_PLATFORM=offscreen on a build machine without a display.
#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

const QColor kStroke(0xE6, 0xE6, 0xE6);
const QColor kAccent(0x3B, 0xA7, 0xFF);
const QColor kReady(0xFF, 0xC4, 0x00);
const QColor kNotReady(0x7A, 0x7A, 0x7A);
const QColor kAlarm(0xE5, 0x39, 0x35);
const QColor kBrand(0x10, 0x30, 0x4F);
const QColor kBlack(0x00, 0x00, 0x00);

constexpr int kIconSize = 48;
constexpr qreal kWidth = 4.0;  // the one stroke width of every toolbar icon
constexpr qreal kHead = 10.0;  // arrowhead length
constexpr qreal kMargin = 3.0; // gap cut around a shape laid over another

// ---------------------------------------------------------------------------------------------
// Shared helpers

QPen strokePen(const QColor &c = kStroke, qreal w = kWidth) {
  return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QPen dashedPen(const QColor &c = kStroke) {
  QPen pen(c, kWidth, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
  pen.setDashPattern({1.5, 1.0}); // in units of the pen width: 6 px dash, 4 px gap
  return pen;
}

void stroke(QPainter &p, const QPainterPath &path, const QColor &c = kStroke) {
  p.setPen(strokePen(c));
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
}

void line(QPainter &p, QPointF a, QPointF b, const QColor &c = kStroke) {
  p.setPen(strokePen(c));
  p.drawLine(a, b);
}

void fill(QPainter &p, const QPainterPath &path, const QColor &c = kStroke) {
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawPath(path);
}

void dot(QPainter &p, QPointF centre, qreal r, const QColor &c = kStroke) {
  QPainterPath path;
  path.addEllipse(centre, r, r);
  fill(p, path, c);
}

// Clears the pixels under and around a shape that is about to be drawn over others, so that
// the two outlines do not merge into one blot at small sizes.
void knockout(QPainter &p, const QPainterPath &path, qreal margin = kMargin) {
  p.save();
  p.setCompositionMode(QPainter::CompositionMode_Clear);
  p.setPen(QPen(Qt::black, kWidth + 2 * margin, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::black);
  p.drawPath(path);
  p.restore();
}

QPointF unit(QPointF v) {
  const qreal len = std::hypot(v.x(), v.y());
  return len > 0 ? v / len : QPointF(1, 0);
}

// Filled triangular head whose tip is exactly at `tip`, pointing along `dir`.
void arrowHead(QPainter &p, QPointF tip, QPointF dir, const QColor &c = kStroke,
               qreal len = kHead) {
  const QPointF d = unit(dir);
  const QPointF n(-d.y(), d.x());
  const QPointF base = tip - d * len;
  QPainterPath head;
  head.addPolygon(QPolygonF({tip, base + n * len * 0.62, base - n * len * 0.62}));
  head.closeSubpath();
  // A thin outline in the same colour rounds the corners like the strokes around it.
  p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(c);
  p.drawPath(head);
}

// Straight arrow; the shaft stops inside the head so its round cap cannot poke past the tip.
void arrow(QPainter &p, QPointF from, QPointF to, const QColor &c = kStroke) {
  const QPointF d = unit(to - from);
  line(p, from, to - d * kHead * 0.6, c);
  arrowHead(p, to, d, c);
}

QPointF onCircle(QPointF centre, qreal r, qreal deg) {
  const qreal a = deg * std::numbers::pi / 180.0;
  return centre + QPointF(r * std::cos(a), -r * std::sin(a));
}

// Circular arrow from angle `startDeg` sweeping `spanDeg` (Qt convention: degrees,
// counter-clockwise positive, 0 at three o'clock) with the head's tip at the end of the sweep.
void arcArrow(QPainter &p, QPointF centre, qreal r, qreal startDeg, qreal spanDeg,
              const QColor &c = kStroke) {
  const qreal sign = spanDeg < 0 ? -1.0 : 1.0;
  const qreal headDeg = kHead / r * 180.0 / std::numbers::pi;
  const qreal endDeg = startDeg + spanDeg;
  const QRectF box(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
  QPainterPath arc;
  arc.arcMoveTo(box, startDeg);
  arc.arcTo(box, startDeg, spanDeg - sign * headDeg * 0.6);
  stroke(p, arc, c);
  const QPointF tip = onCircle(centre, r, endDeg);
  const QPointF base = onCircle(centre, r, endDeg - sign * headDeg);
  arrowHead(p, tip, tip - base, c);
}

QPainterPath roundedRect(const QRectF &r, qreal radius = 3.0) {
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  return path;
}

QPainterPath circle(QPointF centre, qreal r) {
  QPainterPath path;
  path.addEllipse(centre, r, r);
  return path;
}

QPainterPath polygon(const QPolygonF &points, bool closed = true) {
  QPainterPath path;
  path.addPolygon(points);
  if (closed)
    path.closeSubpath();
  return path;
}

// Half of a circle, the half on the side of `deg` (90 = upper half, 180 = left half).
QPainterPath halfDisc(QPointF centre, qreal r, qreal deg) {
  QPainterPath path;
  const QRectF box(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
  path.moveTo(centre);
  path.arcTo(box, deg - 90, 180);
  path.closeSubpath();
  return path;
}

void plus(QPainter &p, QPointF c, qreal arm, const QColor &colour = kAccent) {
  line(p, c - QPointF(arm, 0), c + QPointF(arm, 0), colour);
  line(p, c - QPointF(0, arm), c + QPointF(0, arm), colour);
}

void panel(QPainter &p, const QRectF &r) {
  stroke(p, roundedRect(r));
}

// Magnifying glass: lens centred at `centre`, handle towards the lower right.
void magnifier(QPainter &p, QPointF centre, qreal r, qreal handle) {
  stroke(p, circle(centre, r));
  const QPointF d(std::numbers::sqrt2 / 2, std::numbers::sqrt2 / 2);
  p.setPen(strokePen(kStroke, kWidth * 1.5));
  p.drawLine(centre + d * (r + kWidth * 0.75), centre + d * (r + handle));
}

// Head and shoulders of a patient in the box x 4..32, y 6..42.
void person(QPainter &p) {
  stroke(p, circle({18, 14}, 8));
  QPainterPath shoulders;
  const QRectF box(4, 30, 28, 24);
  shoulders.arcMoveTo(box, 180);
  shoulders.arcTo(box, 180, -180);
  shoulders.closeSubpath();
  stroke(p, shoulders);
}

// Rotates the painter about the icon's centre.
void turn(QPainter &p, qreal deg) {
  p.translate(kIconSize / 2.0, kIconSize / 2.0);
  p.rotate(deg);
  p.translate(-kIconSize / 2.0, -kIconSize / 2.0);
}

// ---------------------------------------------------------------------------------------------
// Toolbar icons, one function each, all in a 48x48 coordinate system

// Emergency registration: a solid red cross, the one red thing on the console.
void drawNotfall(QPainter &p) {
  QPainterPath cross;
  cross.addRoundedRect(QRectF(17, 4, 14, 40), 2, 2);
  cross.addRoundedRect(QRectF(4, 17, 40, 14), 2, 2);
  cross.setFillRule(Qt::WindingFill);
  fill(p, cross.simplified(), kAlarm);
}

// Leave the program: an open door frame with an arrow walking out of it.
void drawExit(QPainter &p) {
  stroke(p, polygon({{28, 16}, {28, 6}, {8, 6}, {8, 42}, {28, 42}, {28, 32}}, false));
  arrow(p, {16, 24}, {44, 24}, kAccent);
}

// Detector calibration: a crosshair target.
void drawCalibrate(QPainter &p) {
  stroke(p, circle({24, 24}, 13));
  line(p, {24, 4}, {24, 16});
  line(p, {24, 32}, {24, 44});
  line(p, {4, 24}, {16, 24});
  line(p, {32, 24}, {44, 24});
  dot(p, {24, 24}, 3.5, kAccent);
}

// The X-ray tube: tube housing and collimator with the beam fanning out below.
void drawTube(QPainter &p, const QColor &c) {
  stroke(p, roundedRect({4, 4, 40, 16}, 8), c);
  dot(p, {14, 12}, 3, c);                                        // cathode filament
  fill(p, polygon({{29, 17}, {33, 8}, {37, 8}, {37, 17}}), c);   // bevelled anode target
  fill(p, polygon({{17, 22}, {31, 22}, {28, 27}, {20, 27}}), c); // collimator
  line(p, {24, 32}, {24, 44}, c);
  line(p, {18, 31}, {11, 42}, c);
  line(p, {30, 31}, {37, 42}, c);
}

void drawXray(QPainter &p) {
  drawTube(p, kReady);
}
void drawXrayGray(QPainter &p) {
  drawTube(p, kNotReady);
}

// Modality worklist: a clipboard with entries.
void drawWorklist(QPainter &p) {
  stroke(p, roundedRect({10, 8, 28, 36}));
  const QPainterPath clip = roundedRect({17, 4, 14, 8}, 2);
  knockout(p, clip, 1.0);
  fill(p, clip, kAccent);
  for (const qreal y : {20.0, 28.0, 36.0})
    line(p, {17, y}, {31, y});
}

// Rotate the image: a small image frame with a three-quarter turn around it.
void drawRotate(QPainter &p, bool clockwise) {
  stroke(p, roundedRect({18, 18, 12, 12}, 2), kAccent);
  // The head ends at the top, where the direction of the turn reads most plainly.
  if (clockwise)
    arcArrow(p, {24, 24}, 17, -10, -270);
  else
    arcArrow(p, {24, 24}, 17, 190, 270);
}

void drawLeft(QPainter &p) {
  drawRotate(p, false);
}
void drawRight(QPainter &p) {
  drawRotate(p, true);
}

void drawZoomIn(QPainter &p) {
  magnifier(p, {20, 20}, 14, 26);
  plus(p, {20, 20}, 6);
}

void drawZoomOut(QPainter &p) {
  magnifier(p, {20, 20}, 14, 26);
  line(p, {14, 20}, {26, 20}, kAccent);
}

// Mirror image: a solid shape and its outline reflected across a dashed axis.
void drawMirror(QPainter &p) {
  p.setPen(dashedPen(kAccent));
  p.drawLine(QPointF(24, 2), QPointF(24, 46));
  const QPainterPath original = polygon({{18, 10}, {18, 38}, {4, 38}});
  fill(p, original);
  stroke(p, original); // rounds the filled corners like the outlined twin's
  stroke(p, polygon({{30, 10}, {30, 38}, {44, 38}}));
}

void drawFlipH(QPainter &p) {
  drawMirror(p);
}

void drawFlipV(QPainter &p) {
  turn(p, 90);
  drawMirror(p);
}

void dashedFrame(QPainter &p, const QRectF &r) {
  p.setPen(dashedPen());
  p.setBrush(Qt::NoBrush);
  p.drawRect(r);
}

// Region of interest: a dashed crop frame with solid corner handles.
void drawRoi(QPainter &p) {
  const QRectF r(6, 8, 36, 32);
  dashedFrame(p, r);
  constexpr qreal k = 7;
  for (const QPointF corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()}) {
    const qreal sx = corner.x() < r.center().x() ? 1 : -1;
    const qreal sy = corner.y() < r.center().y() ? 1 : -1;
    stroke(p, polygon({corner + QPointF(0, sy * k), corner, corner + QPointF(sx * k, 0)}, false),
           kAccent);
  }
}

// Window and level from a region: a dashed region around a black-and-white contrast disc.
void drawRoiWl(QPainter &p) {
  dashedFrame(p, {4, 6, 40, 36});
  const QPointF c(24, 24);
  fill(p, circle(c, 11), kBlack);
  fill(p, halfDisc(c, 11, 180));
  stroke(p, circle(c, 11));
}

// Magnifying loupe: the pixel grid seen small outside the lens and twice as large inside it.
void drawMagnify(QPainter &p) {
  const QPointF c(20, 20);
  constexpr qreal r = 13, pitch = 7;
  p.setPen(QPen(kNotReady, 2.0));
  for (qreal v = c.x() - 2 * pitch; v <= 42; v += pitch) {
    p.drawLine(QPointF(v, 6), QPointF(v, 41));
    p.drawLine(QPointF(6, v), QPointF(41, v));
  }
  knockout(p, circle(c, r), 0);
  p.save();
  p.setClipPath(circle(c, r));
  p.setPen(QPen(kAccent, 2.0));
  for (const qreal v : {c.x() - pitch, c.x() + pitch}) {
    p.drawLine(QPointF(v, 0), QPointF(v, 48));
    p.drawLine(QPointF(0, v), QPointF(48, v));
  }
  p.restore();
  magnifier(p, c, r, 25);
}

// Send to the archive: an arrow into a stack of disks.
void drawSend(QPainter &p) {
  constexpr qreal left = 20, right = 44, w = right - left, h = 10;
  QPainterPath drum;
  drum.addEllipse(QRectF(left, 6, w, h));
  drum.moveTo(left, 11);
  drum.lineTo(left, 37);
  drum.moveTo(right, 11);
  drum.lineTo(right, 37);
  for (const qreal y : {19.5, 28.0, 37.0}) {
    const QRectF box(left, y - h / 2, w, h);
    drum.arcMoveTo(box, 180);
    drum.arcTo(box, 180, 180);
  }
  stroke(p, drum);
  arrow(p, {2, 26}, {16, 26}, kAccent);
}

// Reset the display: a turn back around the image centre.
void drawReset(QPainter &p) {
  arcArrow(p, {24, 24}, 16, 60, 300);
  dot(p, {24, 24}, 4.5, kAccent);
}

// Pan: arrows in all four directions.
void drawPan(QPainter &p) {
  const QPointF c(24, 24);
  for (const QPointF d : {QPointF(1, 0), QPointF(-1, 0), QPointF(0, 1), QPointF(0, -1)})
    arrow(p, c + d * 4, c + d * 21);
  dot(p, c, 3.5, kAccent);
}

// Invert the grey scale.
void drawInvert(QPainter &p) {
  const QPointF c(24, 24);
  fill(p, halfDisc(c, 17, 180));
  stroke(p, circle(c, 17));
}

// Print to the film printer: a blue film sheet coming out of the printer.
void drawPrint(QPainter &p) {
  stroke(p, polygon({{14, 16}, {14, 6}, {34, 6}, {34, 16}}, false));
  stroke(p, roundedRect({4, 16, 40, 18}));
  dot(p, {37, 22}, 2, kAccent);
  const QPainterPath film = roundedRect({13, 28, 22, 17}, 1.5);
  knockout(p, film, 1.0);
  fill(p, film, kAccent);
}

void drawDisp1(QPainter &p) {
  panel(p, {6, 8, 36, 32});
}

void drawDisp2(QPainter &p) {
  panel(p, {4, 8, 18, 32});
  panel(p, {26, 8, 18, 32});
}

void drawDisp4(QPainter &p) {
  for (const qreal x : {5.0, 27.0})
    for (const qreal y : {5.0, 27.0})
      panel(p, {x, y, 16, 16});
}

// Window/level: the contrast disc with a two-way arrow for dragging up and down.
void drawWl(QPainter &p) {
  const QPointF c(17, 24);
  fill(p, halfDisc(c, 13, 180));
  stroke(p, circle(c, 13));
  const QPointF top(39, 4), bottom(39, 44);
  line(p, top + QPointF(0, kHead * 0.6), bottom - QPointF(0, kHead * 0.6), kAccent);
  arrowHead(p, top, {0, -1}, kAccent);
  arrowHead(p, bottom, {0, 1}, kAccent);
}

void drawNewPatient(QPainter &p) {
  person(p);
  plus(p, {38, 12}, 7);
}

// Edit the patient's demographics: the patient with a pencil.
void drawEditPatient(QPainter &p) {
  person(p);
  QPainterPath pencil; // along +x from its point at the origin
  pencil.addPolygon(QPolygonF({{0, 0}, {8, -4}, {8, 4}}));
  pencil.closeSubpath();
  pencil.addRoundedRect(QRectF(10, -4, 17, 8), 1.5, 1.5);
  QTransform t;
  t.translate(25, 43);
  t.rotate(-45);
  const QPainterPath placed = t.map(pencil);
  knockout(p, placed, 1.0);
  fill(p, placed, kAccent);
}

void drawNewStudy(QPainter &p) {
  stroke(p, polygon({{4, 40}, {4, 8}, {18, 8}, {22, 14}, {44, 14}, {44, 40}}));
  plus(p, {24, 27}, 7);
}

void drawSearch(QPainter &p) {
  magnifier(p, {20, 20}, 14, 26);
}

void drawFilter(QPainter &p) {
  stroke(p, polygon({{5, 8}, {43, 8}, {28, 25}, {28, 41}, {20, 37}, {20, 25}}));
}

// Thumbnail strip: three small images, the selected one in the accent colour.
void drawPreview(QPainter &p) {
  stroke(p, roundedRect({3, 15, 12, 18}, 2), kAccent);
  stroke(p, roundedRect({18, 15, 12, 18}, 2));
  stroke(p, roundedRect({33, 15, 12, 18}, 2));
}

void drawUp(QPainter &p) {
  stroke(p, polygon({{10, 31}, {24, 17}, {38, 31}}, false));
}
void drawDown(QPainter &p) {
  stroke(p, polygon({{10, 17}, {24, 31}, {38, 17}}, false));
}

// Side marker as placed on the cassette: a letter in a square.
void drawMarker(QPainter &p, const QString &letter) {
  stroke(p, roundedRect({6, 6, 36, 36}));
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setBold(true);
  font.setPixelSize(26);
  QPainterPath glyph;
  glyph.addText(0, 0, font, letter);
  const QRectF b = glyph.boundingRect();
  fill(p, glyph.translated(QPointF(24, 24) - b.center()));
}

void drawMarkerR(QPainter &p) {
  drawMarker(p, QStringLiteral("R"));
}
void drawMarkerL(QPainter &p) {
  drawMarker(p, QStringLiteral("L"));
}

// ---------------------------------------------------------------------------------------------
// Application icon and splash logo

// A chest radiograph in a 256x256 coordinate system: spine, ribs and clavicles light on the
// dark blue tile, as bone shows bright on the film.
void drawAppIcon(QPainter &p) {
  fill(p, roundedRect({8, 8, 240, 240}, 44), kBrand);
  const QColor bone = kStroke;

  // Lung fields, a shade lighter than the tile.
  QPainterPath lungs;
  for (const qreal side : {-1.0, 1.0}) {
    const qreal x0 = 128 + side * 12;
    lungs.moveTo(x0, 58);
    lungs.cubicTo(128 + side * 50, 52, 128 + side * 80, 120, 128 + side * 80, 206);
    lungs.cubicTo(128 + side * 58, 192, 128 + side * 30, 192, x0, 208);
    lungs.closeSubpath();
  }
  fill(p, lungs, QColor(0x1C, 0x4A, 0x73));

  // Ribs, each sweeping out from the spine and down along the chest wall, the cage widening
  // towards the diaphragm.
  QPainterPath ribs;
  for (int i = 0; i < 5; ++i) {
    const qreal y = 80 + i * 25;
    const qreal wall = 50 + 6 * std::sqrt(i * 1.0); // distance of the chest wall from the spine
    for (const qreal side : {-1.0, 1.0}) {
      const qreal x0 = 128 + side * 10;
      ribs.moveTo(x0, y);
      ribs.cubicTo(x0 + side * 20, y - 16, 128 + side * (wall + 14), y - 16,
                   128 + side * (wall + 18), y + 30);
    }
  }
  // Clavicles.
  ribs.moveTo(116, 58);
  ribs.quadTo(92, 44, 62, 54);
  ribs.moveTo(140, 58);
  ribs.quadTo(164, 44, 194, 54);
  p.setPen(QPen(bone, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(ribs);

  // Spine: a column of vertebrae.
  QPainterPath spine;
  for (qreal y = 40; y < 222; y += 16)
    spine.addRoundedRect(QRectF(119, y, 18, 12), 3, 3);
  fill(p, spine, bone);
}

QImage appIcon(int size) {
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 256.0, size / 256.0);
  drawAppIcon(p);
  return img;
}

// Splash logo: the application icon and the product name on the brand blue.
QImage logo() {
  QImage img(360, 120, QImage::Format_RGB888);
  img.fill(kBrand);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.drawImage(QPointF(12, 12), appIcon(96));

  QFont font(QStringLiteral("DejaVu Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setBold(true);
  font.setPixelSize(46);
  QPainterPath name;
  name.addText(0, 0, font, QStringLiteral("Quendril"));
  const QRectF b = name.boundingRect();
  const QRectF room(120, 12, 228, 96);
  const qreal scale = std::min(1.0, room.width() / b.width());
  QTransform t;
  t.translate(room.left(), room.center().y());
  t.scale(scale, scale);
  t.translate(-b.left(), -b.center().y());
  fill(p, t.map(name), kStroke);
  return img;
}

// ---------------------------------------------------------------------------------------------

struct Icon {
  const char *key;
  void (*draw)(QPainter &);
};

const std::vector<Icon> kIcons = {
    {"notfall", drawNotfall},
    {"exit", drawExit},
    {"calibrate", drawCalibrate},
    {"xray", drawXray},
    {"xraygray", drawXrayGray},
    {"worklist", drawWorklist},
    {"left", drawLeft},
    {"right", drawRight},
    {"zoomin", drawZoomIn},
    {"zoomout", drawZoomOut},
    {"fliph", drawFlipH},
    {"flipv", drawFlipV},
    {"roi", drawRoi},
    {"roiwl", drawRoiWl},
    {"magnify", drawMagnify},
    {"send", drawSend},
    {"reset", drawReset},
    {"pan", drawPan},
    {"invert", drawInvert},
    {"print", drawPrint},
    {"disp1", drawDisp1},
    {"disp2", drawDisp2},
    {"disp4", drawDisp4},
    {"wl", drawWl},
    {"new_patient", drawNewPatient},
    {"edit_patient", drawEditPatient},
    {"new_study", drawNewStudy},
    {"search", drawSearch},
    {"filter", drawFilter},
    {"preview", drawPreview},
    {"up", drawUp},
    {"down", drawDown},
    {"markerR", drawMarkerR},
    {"markerL", drawMarkerL},
};

QImage toolbarIcon(void (*draw)(QPainter &)) {
  QImage img(kIconSize, kIconSize, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  draw(p);
  return img;
}

bool save(const QImage &img, const QDir &dir, const QString &name, const char *format) {
  const QString path = dir.filePath(name);
  if (img.save(path, format))
    return true;
  std::fprintf(stderr, "mkicons: cannot write %s\n", qPrintable(QDir::toNativeSeparators(path)));
  return false;
}

} // namespace

int main(int argc, char **argv) {
  QGuiApplication app(argc, argv); // the font database needs a platform, even offscreen
  const QStringList args = QGuiApplication::arguments();
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: mkicons OUTDIR\n");
    return 2;
  }
  const QDir dir(args.at(1));
  if (!QDir().mkpath(dir.path())) {
    std::fprintf(stderr, "mkicons: cannot create %s\n",
                 qPrintable(QDir::toNativeSeparators(dir.path())));
    return 1;
  }

  bool ok = true;
  for (const Icon &icon : kIcons)
    ok &= save(toolbarIcon(icon.draw), dir, QString::fromLatin1(icon.key) + ".png", "PNG");
  ok &= save(appIcon(256), dir, QStringLiteral("quendril.png"), "PNG");
  ok &= save(logo(), dir, QStringLiteral("logo.bmp"), "BMP");
  return ok ? 0 : 1;
}
