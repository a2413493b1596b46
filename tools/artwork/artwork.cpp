// Draws the pictures of the tool into a folder:
//   tavro1.png  window icon (a hand on a teal tile)
//   login3.png  login background, 800 x 600
//   hand.png    one hand with its ten joints marked, transparent background
//   prix.png    two hands side by side, behind the tactile overlay
// Usage: tavro-artwork <folder>   (QT_QPA_PLATFORM=offscreen works)

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>
#include <QTransform>

namespace {

// A right hand, palm towards the viewer, in a 100 x 140 box; mirrored for a left hand.
QPainterPath handPath()
{
    QPainterPath path;
    // Winding fill lets the overlapping palm, wrist, fingers and thumb fill as one shape;
    // simplified() at the end merges them into one outline, so the pen draws no edges inside the
    // hand.
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(QRectF(20, 62, 60, 62), 18, 18);  // palm
    path.addRoundedRect(QRectF(25, 112, 50, 26), 10, 10); // wrist
    struct Finger { qreal x, top, w; };
    // Each finger is {x, top, width} and runs down to y 78, into the palm that starts at 62. The
    // first finger is 13 wide and 62 tall. A corner radius of half the width rounds its tip fully.
    const Finger fingers[] = {{22, 16, 13}, {37, 6, 13}, {52, 10, 13}, {67, 22, 12}};
    for (const Finger &f : fingers)
        path.addRoundedRect(QRectF(f.x, f.top, f.w, 78 - f.top), f.w / 2, f.w / 2);
    QPainterPath thumb;
    thumb.addRoundedRect(QRectF(-6, -34, 13, 48), 6.5, 6.5);
    QTransform t;
    t.translate(24, 92);
    // The rotation applies to the thumb about its own origin first, then the translation moves
    // that origin to (24, 92), at the lower left of the palm.
    t.rotate(-48);
    path.addPath(t.map(thumb));
    return path.simplified();
}

// Joint marks of the hand in the same box.
QList<QPointF> jointPoints()
{
    return {{4, 70},  {10, 62}, {16, 54},  {28, 56}, {28, 34},
            {43, 30}, {58, 58}, {58, 34},  {73, 60}, {73, 42}};
}

void drawHand(QPainter &p, const QRectF &box, bool mirrored, const QColor &fill, const QColor &edge, bool joints)
{
    p.save();
    p.translate(box.topLeft());
    // Maps the 100 x 140 design box onto `box`. For the icon's 128 x 179 box, both factors come to
    // about 1.28.
    p.scale(box.width() / 100.0, box.height() / 140.0);
    if (mirrored) {
        // Translating before flipping maps x to 100 - x, so the mirrored hand stays inside the
        // same box.
        p.translate(100, 0);
        p.scale(-1, 1);
    }
    // The pen is not cosmetic, so its width scales with the box: about 2.6 pixels in the icon.
    p.setPen(QPen(edge, 2.0));
    p.setBrush(fill);
    p.drawPath(handPath());
    if (joints) {
        p.setPen(QPen(QColor(255, 255, 255), 1.0));
        p.setBrush(QColor(8, 190, 160));
        for (const QPointF &pt : jointPoints())
            p.drawEllipse(pt, 3.2, 3.2);
    }
    // Puts back the caller's transform, pen and brush, so the next hand starts unscaled.
    p.restore();
}

bool save(const QImage &image, const QString &folder, const QString &name)
{
    const QString path = QDir(folder).filePath(name);
    if (!image.save(path, "PNG")) {
        QTextStream(stderr) << "cannot write " << path << "\n";
        return false;
    }
    return true;
}

QImage icon()
{
    // The transparent fill keeps the corners outside the rounded tile clear.
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 256, 256);
    g.setColorAt(0, QColor(36, 225, 194));
    g.setColorAt(1, QColor(0, 85, 127));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 48, 48);
    // 128 x 179 keeps the 100:140 proportion (128 × 1.4 = 179.2).
    drawHand(p, QRectF(64, 40, 128, 179), false, QColor(255, 255, 255), QColor(230, 250, 247), false);
    return image;
}

QImage loginBackground()
{
    // No fill is needed: the gradient fillRect covers every pixel of this alpha-less image.
    QImage image(800, 600, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 800, 600);
    g.setColorAt(0, QColor(18, 32, 47));
    g.setColorAt(0.55, QColor(14, 66, 84));
    g.setColorAt(1, QColor(8, 120, 118));
    p.fillRect(image.rect(), g);
    // A faint grid.
    p.setPen(QPen(QColor(255, 255, 255, 18), 1));
    // The bounds are inclusive, so the edges at 800 and 600 get lines too: 21 vertical and 16
    // horizontal.
    for (int x = 0; x <= 800; x += 40)
        p.drawLine(x, 0, x, 600);
    for (int y = 0; y <= 600; y += 40)
        p.drawLine(0, y, 800, y);
    // A soft glow behind the login panel.
    QRadialGradient glow(QPointF(400, 290), 330);
    glow.setColorAt(0, QColor(36, 225, 194, 70));
    // The glow reaches alpha 0 at radius 330, the ellipse's own radius, so the ellipse shows no
    // edge.
    glow.setColorAt(1, QColor(36, 225, 194, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(QPointF(400, 290), 330, 330);
    // Two large hands in outline at the sides.
    drawHand(p, QRectF(10, 170, 230, 322), false, QColor(255, 255, 255, 16), QColor(120, 230, 215, 90), true);
    drawHand(p, QRectF(560, 170, 230, 322), true, QColor(255, 255, 255, 16), QColor(120, 230, 215, 90), true);
    return image;
}

QImage onePicture()
{
    QImage image(500, 700, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The 450 x 630 box keeps the 1:1.4 proportion, with 25 pixels on each side of the 500-wide
    // image.
    drawHand(p, QRectF(25, 0, 450, 630), false, QColor(226, 232, 236), QColor(90, 110, 125), true);
    return image;
}

QImage twoHands()
{
    QImage image(1000, 700, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(245, 247, 248));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The mirrored hand sits on the left: 40 to 480, then a 40-pixel gap, then 520 to 960.
    drawHand(p, QRectF(40, 30, 440, 616), true, QColor(226, 232, 236), QColor(90, 110, 125), false);
    drawHand(p, QRectF(520, 30, 440, 616), false, QColor(226, 232, 236), QColor(90, 110, 125), false);
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // QGuiApplication has already removed its own options such as -platform from argc, so only the
    // folder is counted.
    if (argc != 2) {
        QTextStream(stderr) << "usage: tavro-artwork <folder>\n";
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        QTextStream(stderr) << "cannot create " << folder << "\n";
        return 1;
    }
    bool ok = save(icon(), folder, QStringLiteral("tavro1.png"));
    // Each save runs before `&& ok`, so every picture is tried even after a failure; any failure
    // gives exit code 1.
    ok = save(loginBackground(), folder, QStringLiteral("login3.png")) && ok;
    ok = save(onePicture(), folder, QStringLiteral("hand.png")) && ok;
    ok = save(twoHands(), folder, QStringLiteral("prix.png")) && ok;
    return ok ? 0 : 1;
}
