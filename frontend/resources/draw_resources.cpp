// Draws the program's pictures: the seven 24x24 button bitmaps on white (the buttons treat
// white as transparent) and the 48x48 program icon. Built on request only
// (target tarnwick_draw_resources); its output is kept next to this file.
//   tarnwick_draw_resources <output folder>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

namespace {

const QColor kInk(0x33, 0x3b, 0x47);
const QColor kFilm(0x4a, 0x55, 0x66);
const QColor kRed(0xd0, 0x32, 0x2b);
const QColor kGreen(0x2f, 0x9e, 0x44);
const QColor kBlue(0x2d, 0x6c, 0xc0);
const QColor kAmber(0xe8, 0xa8, 0x2a);
const QColor kAmberDark(0xb9, 0x7f, 0x14);
const QColor kSteel(0x6f, 0x7f, 0x92);

// A strip of film with four holes down each side and a pale picture between them. Sizes follow r:
// a 16 by 20 frame at (2, 2) gets holes 2 wide at y 3.5, 7.75, 12 and 16.25.
void filmFrame(QPainter& p, QRectF r) {
    p.setPen(Qt::NoPen);
    p.setBrush(kFilm);
    p.drawRoundedRect(r, 1.5, 1.5);
    p.setBrush(Qt::white);
    const qreal hole = r.width() / 8;
    for (int i = 0; i < 4; ++i) {
        const qreal y = r.top() + 1.5 + i * (r.height() - 3) / 4;
        p.drawRect(QRectF(r.left() + 1, y, hole, hole));
        p.drawRect(QRectF(r.right() - 1 - hole, y, hole, hole));
    }
    p.setBrush(QColor(0xcf, 0xe3, 0xf5));
    // The inset clears the hole columns: with holes of 2 it is 4.5 a side, leaving a picture 7
    // wide in a 16 wide frame.
    p.drawRect(r.adjusted(hole + 2.5, 2, -hole - 2.5, -2));
}

// A filled disc whose white rim sets it off from the picture beneath, so it is drawn after that
// picture. Half the pen lies outside the radius: centre 17 and radius 5.5 reach 23.1, just inside
// the 24 pixel bitmap. The white pen stays set for the caller.
void badge(QPainter& p, QPointF centre, qreal radius, QColor colour) {
    p.setPen(QPen(Qt::white, 1.2));
    p.setBrush(colour);
    p.drawEllipse(centre, radius, radius);
}

void selectDamaged(QPainter& p) {
    filmFrame(p, QRectF(2, 2, 16, 20));
    badge(p, QPointF(17, 17), 5.5, kRed);
    p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
    // Both strokes run 2.2 to each side of the badge's centre at 17.
    p.drawLine(QPointF(14.8, 14.8), QPointF(19.2, 19.2));
    p.drawLine(QPointF(19.2, 14.8), QPointF(14.8, 19.2));
}

void selectReference(QPainter& p) {
    filmFrame(p, QRectF(2, 2, 16, 20));
    badge(p, QPointF(17, 17), 5.5, kGreen);
    p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(14.2, 17.2), QPointF(16.3, 19.2), QPointF(19.8, 14.8)}));
}

// Draws the wrench in a 24 unit box, enlarged by scale on top of the painter's current transform.
// Points are turned by 45 degrees first, then moved to the box's centre, then scaled, so the shape
// can be laid out upright around the origin; its head ends up at the upper right. save() and
// restore() keep the transform from the caller.
void wrench(QPainter& p, qreal scale) {
    p.save();
    p.scale(scale, scale);
    p.translate(12, 12);
    p.rotate(45);
    QPainterPath path;
    path.addRoundedRect(QRectF(-2.2, -3, 4.4, 13), 2, 2);
    path.addEllipse(QPointF(0, -6), 5, 5);
    QPainterPath notch;
    notch.addRect(QRectF(-1.8, -12, 3.6, 7));
    // The notch reaches from above the head, which spans y -11 to -1, down to -5, so cutting it
    // out leaves two open jaws.
    p.setPen(Qt::NoPen);
    p.setBrush(kSteel);
    p.drawPath(path.subtracted(notch));
    p.restore();
}

void repair(QPainter& p) { wrench(p, 1.0); }

void stop(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kRed);
    p.drawRoundedRect(QRectF(4, 4, 16, 16), 3, 3);
    // White counts as transparent on the buttons, so this square becomes a hole in the middle.
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(9, 9, 6, 6), 1, 1);
}

// The dark back with its tab is painted first and the lighter front covers its lower part. Closed,
// the front starts at y 10 and leaves a dark strip above; open, it is a slanted flap that reaches
// past the back to x 23.
void folder(QPainter& p, bool open) {
    p.setPen(Qt::NoPen);
    p.setBrush(kAmberDark);
    QPainterPath back;
    back.moveTo(2, 6);
    back.lineTo(9, 6);
    back.lineTo(11, 8);
    back.lineTo(21, 8);
    back.lineTo(21, 20);
    back.lineTo(2, 20);
    back.closeSubpath();
    p.drawPath(back);
    p.setBrush(kAmber);
    if (open) p.drawPolygon(QPolygonF({QPointF(5, 11), QPointF(23, 11), QPointF(20, 20), QPointF(2, 20)}));
    else p.drawRect(QRectF(2, 10, 19, 10));
}

void setOutputFolder(QPainter& p) {
    folder(p, false);
    badge(p, QPointF(17.5, 17.5), 5, kGreen);
    p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(17.5, 15), QPointF(17.5, 20));
    p.drawLine(QPointF(15, 17.5), QPointF(20, 17.5));
}

void openOutputFolder(QPainter& p) { folder(p, true); }

void playRepaired(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawEllipse(QRectF(2, 2, 20, 20));
    p.setBrush(Qt::white);
    // The corners average to (12, 12), so the triangle's centre of mass sits on the disc's centre.
    p.drawPolygon(QPolygonF({QPointF(9.5, 7), QPointF(17, 12), QPointF(9.5, 17)}));
}

// Film and disc are laid out in 24 units and doubled to fill 48 pixels.
void programIcon(QPainter& p) {
    p.scale(2, 2);
    filmFrame(p, QRectF(1, 1, 17, 22));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(16, 15), 7.5, 7.5);
    // Drops the doubling, which would otherwise enlarge the wrench too. Its centre then falls at
    // 16 + 12 * 1.3 = 31.6 across and 29.6 down, close to the disc's centre at (32, 30).
    p.resetTransform();
    p.translate(16, 14);
    wrench(p, 1.3);
}

// Each picture gets its own painter, so pens, brushes and transforms left set by one cannot reach
// the next. False when the file cannot be written.
bool draw(const QString& file, int size, bool onWhite, const std::function<void(QPainter&)>& paint) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(onWhite ? QColor(Qt::white) : QColor(Qt::transparent));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter);
    painter.end();
    return image.save(file, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // Counted after QGuiApplication has removed the options it knows, such as -platform.
    if (argc != 2) {
        std::fprintf(stderr, "usage: tarnwick_draw_resources <output folder>\n");
        return 1;
    }
    const QString out = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
    // The first failure skips the remaining pictures; those already written stay.
    const bool ok = draw(out + "select_damaged.png", 24, true, selectDamaged) &&
                    draw(out + "select_reference.png", 24, true, selectReference) &&
                    draw(out + "repair.png", 24, true, repair) && draw(out + "stop.png", 24, true, stop) &&
                    draw(out + "set_output_folder.png", 24, true, setOutputFolder) &&
                    draw(out + "open_output_folder.png", 24, true, openOutputFolder) &&
                    draw(out + "play_repaired.png", 24, true, playRepaired) &&
                    draw(out + "tarnwick.png", 48, false, programIcon);
    return ok ? 0 : 1;
}
