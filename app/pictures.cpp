#include "app/pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace kestrine {

namespace {

const QColor kNavy(0x12, 0x2b, 0x5c);
const QColor kTeal(0x1f, 0x7a, 0x8c);
const QColor kRust(0xc0, 0x5a, 0x2b);
const QColor kSand(0xf3, 0xe6, 0xc8);

// A kestrel seen from below, wings spread, drawn in a 100 x 100 box: body, two swept wings with
// pointed tips and a fanned tail.
QPainterPath KestrelPath() {
    QPainterPath bird;
    bird.moveTo(50, 22);                   // head
    bird.cubicTo(56, 22, 58, 30, 56, 36);  // right of the head
    bird.cubicTo(66, 34, 82, 28, 98, 18);  // leading edge of the right wing to its tip
    bird.cubicTo(86, 34, 74, 46, 58, 52);  // trailing edge back to the body
    bird.lineTo(64, 80);                   // right of the tail
    bird.lineTo(50, 86);                   // tail's end
    bird.lineTo(36, 80);
    bird.lineTo(42, 52);                   // left of the body
    bird.cubicTo(26, 46, 14, 34, 2, 18);   // trailing edge of the left wing
    bird.cubicTo(18, 28, 34, 34, 44, 36);  // leading edge back to the head
    bird.cubicTo(42, 30, 44, 22, 50, 22);
    bird.closeSubpath();
    return bird;
}

// The bird scaled into target, in fill with a thin outline.
void DrawKestrel(QPainter& p, const QRectF& target, const QColor& fill, const QColor& outline) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(target.topLeft());
    p.scale(target.width() / 100.0, target.height() / 100.0);
    QPen pen(outline);
    pen.setWidthF(2.0);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(fill);
    p.drawPath(KestrelPath());
    // Bars across the tail, as a kestrel has.
    p.setPen(QPen(outline, 1.5));
    p.drawLine(QPointF(40, 72), QPointF(60, 72));
    p.drawLine(QPointF(39, 77), QPointF(61, 77));
    p.restore();
}

// A round badge: sky gradient, sand rim, the bird.
void DrawBadge(QPainter& p, const QRectF& r) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QRadialGradient sky(r.center(), r.width() / 2);
    sky.setColorAt(0.0, kTeal.lighter(140));
    sky.setColorAt(1.0, kNavy);
    p.setBrush(sky);
    p.setPen(QPen(kSand, qMax(1.0, r.width() / 24)));
    const qreal inset = r.width() / 24;
    p.drawEllipse(r.adjusted(inset, inset, -inset, -inset));
    const qreal m = r.width() * 0.16;
    DrawKestrel(p, r.adjusted(m, m, -m, -m), kRust, kSand);
    p.restore();
}

QPixmap Transparent(int w, int h) {
    QPixmap pixmap(w, h);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

}  // namespace

QPixmap SplashPicture() {
    QPixmap pixmap(450, 250);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient sky(0, 0, 450, 250);
    sky.setColorAt(0.0, kNavy);
    sky.setColorAt(1.0, kTeal);
    p.fillRect(pixmap.rect(), sky);
    // Hills along the bottom.
    QPainterPath hills;
    hills.moveTo(0, 250);
    hills.lineTo(0, 205);
    hills.cubicTo(90, 180, 170, 225, 260, 200);
    hills.cubicTo(330, 182, 400, 195, 450, 185);
    hills.lineTo(450, 250);
    hills.closeSubpath();
    p.fillPath(hills, kNavy.darker(140));
    DrawKestrel(p, QRectF(290, 30, 140, 140), kRust, kSand);

    p.setPen(kSand);
    QFont title(QStringLiteral("Georgia"));
    title.setPixelSize(44);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRectF(24, 50, 300, 60), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Kestrine"));
    QFont line(QStringLiteral("Georgia"));
    line.setPixelSize(15);
    p.setFont(line);
    p.drawText(QRectF(26, 112, 280, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Purchasing and logistics on Orvane"));
    line.setPixelSize(12);
    p.setFont(line);
    p.drawText(QRectF(26, 214, 300, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Version 5.1.207  \u00b7  Brennic Patch 207"));
    return pixmap;
}

QPixmap LogoPicture() {
    QPixmap pixmap = Transparent(49, 41);
    QPainter p(&pixmap);
    DrawBadge(p, QRectF(4, 0, 41, 41));
    return pixmap;
}

QPixmap MainPicture() {
    QPixmap pixmap = Transparent(97, 97);
    QPainter p(&pixmap);
    DrawBadge(p, QRectF(0, 0, 97, 97));
    return pixmap;
}

QPixmap DisplayGridGlyph() {
    QPixmap pixmap = Transparent(24, 24);
    QPainter p(&pixmap);
    // A small sheet of rows and columns with a header band.
    p.fillRect(QRect(2, 3, 20, 18), Qt::white);
    p.fillRect(QRect(2, 3, 20, 5), kNavy);
    p.setPen(kNavy);
    p.drawRect(QRect(2, 3, 19, 17));
    for (int y = 12; y < 21; y += 4) {
        p.drawLine(3, y, 21, y);
    }
    p.drawLine(9, 8, 9, 20);
    p.drawLine(15, 8, 15, 20);
    p.fillRect(QRect(10, 13, 5, 3), kRust);
    return pixmap;
}

QPixmap ApplicationIconPicture(int size) {
    QPixmap pixmap = Transparent(size, size);
    QPainter p(&pixmap);
    DrawBadge(p, QRectF(0, 0, size, size));
    return pixmap;
}

QIcon ApplicationIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addPixmap(ApplicationIconPicture(size));
    }
    return icon;
}

}  // namespace kestrine
