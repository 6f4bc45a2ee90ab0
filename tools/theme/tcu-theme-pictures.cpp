// Draws the pictures of the station's default theme: connector faces of every
// gun standard, home backgrounds, tile glow, arrows, double-gun, settings,
// network, Modbus and password-eye icons, and the screensaver slides.
// Usage: tcu-theme-pictures <folder>   (writes <folder>/UIimage, <folder>/UIsaver)
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <cstdio>
#include <functional>

namespace {

const QColor kBack(0x0f, 0x17, 0x22);
const QColor kPanel(0x1b, 0x26, 0x36);
const QColor kAccent(0x2f, 0x81, 0xf7);
const QColor kGreen(0x3f, 0xb9, 0x50);
const QColor kGrey(0x6b, 0x7b, 0x90);
const QColor kLight(0xe6, 0xed, 0xf3);
const QColor kRed(0xf8, 0x51, 0x49);

QString g_out;
int g_failures = 0;

// QImage::save() does not create folders, so main() has to make them before the first call. A
// failure is reported and counted instead of ending the run, so one run names all the pictures
// that could not be written.
void save(const QString &folder, const QString &name, const QImage &img)
{
    const QString path = g_out + QLatin1Char('/') + folder + QLatin1Char('/') + name;
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        ++g_failures;
    }
}

QImage canvas(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. Without this fill the area around a shape would show
    // rubbish instead of staying transparent for the screen behind it.
    img.fill(Qt::transparent);
    return img;
}

// Each picture goes through here: an empty canvas, a painter with antialiasing, the caller's
// drawing, then the PNG file. The callback runs before draw() returns, so the lambdas in main()
// may capture loop variables by reference.
void draw(const QString &folder, const QString &name, int w, int h, const std::function<void(QPainter &)> &paint)
{
    QImage img = canvas(w, h);
    {
        // The inner block ends the painter before save() reads the image; a QImage should not be
        // written while a painter is still active on it.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        paint(p);
    }
    save(folder, name, img);
}

// ---- connector faces -------------------------------------------------------

enum class Face { GbT, Ccs1, Ccs2, Chademo, ChademoNoCheck, NoBms, Shelf, Unknown };

// An unlit pin is a bare ring through which the body shows. A lit one gets a darker disc and a
// full-colour core of 0.45 r, so r 30 has a core of 13.5. Pen and brush are left changed; callers
// set their own before drawing other shapes.
void pin(QPainter &p, QPointF c, qreal r, const QColor &colour, bool lit)
{
    p.setPen(QPen(colour, r > 14 ? 5 : 3));
    p.setBrush(lit ? QBrush(colour.darker(160)) : Qt::NoBrush);
    p.drawEllipse(c, r, r);
    if (lit) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(c, r * 0.45, r * 0.45);
    }
}

void boltBadge(QPainter &p, QPointF c, qreal r)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(c, r, r);
    QPainterPath bolt;
    bolt.moveTo(c + QPointF(r * 0.15, -r * 0.7));
    bolt.lineTo(c + QPointF(-r * 0.4, r * 0.1));
    bolt.lineTo(c + QPointF(-r * 0.02, r * 0.1));
    bolt.lineTo(c + QPointF(-r * 0.15, r * 0.7));
    bolt.lineTo(c + QPointF(r * 0.4, -r * 0.1));
    bolt.lineTo(c + QPointF(r * 0.02, -r * 0.1));
    bolt.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(bolt);
}

// Works on a 300 by 300 field around (150, 150); to place the face elsewhere, translate the
// painter first, as saverSlide() does. The first switch draws the shell, the second puts the
// contacts on top of it, so a new Face value needs a case in both.
void connectorFace(QPainter &p, Face face, bool connected)
{
    // Plugged is blue: green belongs to a charge (the tile's glow).
    const QColor line = connected ? kAccent : kGrey;
    const QColor body = connected ? QColor(0x14, 0x24, 0x3c) : QColor(0x1a, 0x22, 0x2e);
    p.setPen(QPen(line, 8));
    p.setBrush(body);
    const QPointF c(150, 150);
    switch (face) {
    case Face::GbT:
    case Face::NoBms:
    case Face::Chademo:
    case Face::ChademoNoCheck:
    case Face::Unknown:
        p.drawEllipse(c, 128, 128);
        break;
    case Face::Ccs1: {
        QPainterPath path;
        path.addEllipse(QPointF(150, 112), 98, 98);
        path.addRoundedRect(QRectF(78, 196, 144, 84), 36, 36);
        p.drawPath(path.simplified());
        break;
    }
    case Face::Ccs2: {
        QPainterPath path;
        path.moveTo(70, 60);
        path.lineTo(230, 60);
        // The negative sweep runs clockwise from 20 degrees, near (242, 82), through the bottom to
        // 160 degrees, near (58, 82). arcTo() joins (230, 60) to its start by a line and
        // closeSubpath() returns to (70, 60), which leaves the top flat.
        path.arcTo(QRectF(52, 18, 196, 196), 20, -220);
        path.closeSubpath();
        path.addRoundedRect(QRectF(78, 200, 144, 82), 36, 36);
        p.drawPath(path.simplified());
        break;
    }
    case Face::Shelf: {
        p.drawRoundedRect(QRectF(70, 24, 160, 252), 24, 24);
        p.setBrush(connected ? kAccent : kGrey);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(98, 56, 104, 70), 10, 10);
        break;
    }
    }
    switch (face) {
    case Face::GbT:
        pin(p, {105, 105}, 30, line, connected);
        pin(p, {195, 105}, 30, line, connected);
        pin(p, {150, 160}, 13, line, connected);
        for (int i = 0; i < 3; ++i)
            pin(p, {95.0 + i * 55, 210}, 11, line, connected);
        pin(p, {75, 160}, 9, line, connected);
        pin(p, {225, 160}, 9, line, connected);
        break;
    case Face::NoBms:
        pin(p, {105, 150}, 32, line, connected);
        pin(p, {195, 150}, 32, line, connected);
        break;
    case Face::Ccs1:
        pin(p, {115, 85}, 14, line, connected);
        pin(p, {185, 85}, 14, line, connected);
        pin(p, {150, 145}, 16, line, connected);
        pin(p, {105, 140}, 8, line, connected);
        pin(p, {195, 140}, 8, line, connected);
        // The two large contacts sit at y 238, the middle of the lower block, which runs from 196
        // to 280. In Ccs2 the block runs from 200 to 282, hence 241 there.
        pin(p, {115, 238}, 22, line, connected);
        pin(p, {185, 238}, 22, line, connected);
        break;
    case Face::Ccs2:
        for (int i = 0; i < 3; ++i)
            pin(p, {100.0 + i * 50, 95}, 13, line, connected);
        pin(p, {125, 140}, 13, line, connected);
        pin(p, {175, 140}, 13, line, connected);
        pin(p, {120, 60 + 20}, 6, line, connected);
        pin(p, {180, 60 + 20}, 6, line, connected);
        pin(p, {115, 241}, 22, line, connected);
        pin(p, {185, 241}, 22, line, connected);
        break;
    case Face::Chademo:
    case Face::ChademoNoCheck:
        pin(p, {105, 150}, 30, line, connected);
        pin(p, {195, 150}, 30, line, connected);
        for (int i = 0; i < 8; ++i) {
            // The angle is counted from the top, so sine gives x and minus cosine gives y. The
            // steps give -60, -43, -26, -9, 8, 25, 42 and 59 degrees; skipping -9 and 8 leaves six
            // contacts with a gap at the top.
            const qreal a = qDegreesToRadians(-60.0 + i * 17.0);
            if (i == 3 || i == 4)
                continue;
            pin(p, c + QPointF(95 * qSin(a), -95 * qCos(a)) + QPointF(0, 0), 8, line, connected);
        }
        pin(p, {150, 215}, 10, line, connected);
        if (face == Face::ChademoNoCheck) {
            // The dashed ring is what sets this face apart from Chademo, and it keeps the accent
            // colour when unplugged too. At radius 142 with a pen of 5 it reaches 144.5, inside
            // the 150 available and clear of the shell's outer edge at 132.
            QPen dash(kAccent, 5, Qt::DashLine);
            p.setPen(dash);
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(c, 142, 142);
        }
        break;
    case Face::Unknown:
        p.setPen(QPen(line, 10, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(110, 110), QPointF(190, 190));
        p.drawLine(QPointF(190, 110), QPointF(110, 190));
        break;
    case Face::Shelf:
        p.setPen(QPen(line, 8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(230, 180), QPointF(262, 180));
        p.drawLine(QPointF(262, 180), QPointF(262, 250));
        break;
    }
}

// ---- small icons ------------------------------------------------------------

void chevron(QPainter &p, QRectF r, bool left, const QColor &colour, qreal width)
{
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // x0 is the side of the two open ends, x1 the side of the tip. Both are inset by the pen width
    // to keep the round caps inside r: for the left arrow with r from 8 to 48 and width 8, the
    // ends lie at x 40 and the tip at x 16.
    const qreal x0 = left ? r.right() - width : r.left() + width;
    const qreal x1 = left ? r.left() + width : r.right() - width;
    QPainterPath path;
    path.moveTo(x0, r.top() + width);
    path.lineTo(x1, r.center().y());
    path.lineTo(x0, r.bottom() - width);
    p.drawPath(path);
}

void gear(QPainter &p, QPointF c, qreal r, const QColor &colour)
{
    QPainterPath path;
    const int teeth = 8;
    // Sixteen sectors of 22.5 degrees alternate between r and 0.78 r. A sector starts at the angle
    // where the last one ended but at the other radius, so the line between them becomes the side
    // of a tooth.
    for (int i = 0; i < teeth * 2; ++i) {
        const qreal a0 = M_PI * 2 * i / (teeth * 2);
        const qreal a1 = M_PI * 2 * (i + 1) / (teeth * 2);
        const qreal rr = (i % 2 == 0) ? r : r * 0.78;
        const QPointF p0 = c + QPointF(rr * qCos(a0), rr * qSin(a0));
        const QPointF p1 = c + QPointF(rr * qCos(a1), rr * qSin(a1));
        if (i == 0)
            path.moveTo(p0);
        else
            path.lineTo(p0);
        path.lineTo(p1);
    }
    path.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(c, r * 0.34, r * 0.34);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(path.subtracted(hole));
}

void slash(QPainter &p, QRectF r)
{
    p.setPen(QPen(kRed, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(r.topRight() + QPointF(-4, 6), r.bottomLeft() + QPointF(4, -6));
}

// Expects a 60 by 48 canvas. A link that is down is drawn in grey with the slash laid over it
// last; a kind other than 0, 1 or 2 gets the globe, which main() asks for with 3.
void networkIcon(QPainter &p, int kind, bool up)
{
    const QColor colour = up ? kGreen : kGrey;
    const QRectF r(6, 4, 48, 40);
    p.setBrush(Qt::NoBrush);
    switch (kind) {
    case 0: // Ethernet: three linked boxes
        p.setPen(QPen(colour, 4));
        p.drawRect(QRectF(22, 6, 16, 12));
        p.drawRect(QRectF(8, 30, 16, 12));
        p.drawRect(QRectF(36, 30, 16, 12));
        p.drawLine(QPointF(30, 18), QPointF(30, 24));
        p.drawLine(QPointF(16, 24), QPointF(44, 24));
        p.drawLine(QPointF(16, 24), QPointF(16, 30));
        p.drawLine(QPointF(44, 24), QPointF(44, 30));
        break;
    case 1: // 4G: signal bars
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        // The bars share the bottom edge y 40: for i 0 the top is 30 and the height 10, for i 3
        // the top is 6 and the height 34.
        for (int i = 0; i < 4; ++i)
            p.drawRoundedRect(QRectF(10 + i * 11, 38 - (i + 1) * 8, 8, (i + 1) * 8 + 2), 2, 2);
        break;
    case 2: // Wi-Fi: arcs
        p.setPen(QPen(colour, 4, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 3; ++i) {
            const qreal rr = 10 + i * 9;
            // drawArc() counts in sixteenths of a degree, hence the factor 16: a quarter circle
            // from 45 to 135 degrees, with radii 10, 19 and 28.
            p.drawArc(QRectF(30 - rr, 40 - rr, 2 * rr, 2 * rr), 45 * 16, 90 * 16);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QPointF(30, 38), 4, 4);
        break;
    default: // any other link: globe
        p.setPen(QPen(colour, 3.5));
        p.drawEllipse(QPointF(30, 24), 18, 18);
        p.drawEllipse(QRectF(22, 6, 16, 36));
        p.drawLine(QPointF(12, 24), QPointF(48, 24));
        break;
    }
    if (!up)
        slash(p, r);
}

// Drawn on a field of 28 by 28 units, which main() scales up to the picture. The control points at
// y 2 and 26 bring the lid to y 8 and 20, since the middle of a quadratic curve lies halfway to
// its control point.
void eye(QPainter &p, bool open)
{
    p.setPen(QPen(kLight, 2.5));
    p.setBrush(Qt::NoBrush);
    QPainterPath lid;
    lid.moveTo(3, 14);
    lid.quadTo(14, 2, 25, 14);
    lid.quadTo(14, 26, 3, 14);
    p.drawPath(lid);
    p.setBrush(kLight);
    p.drawEllipse(QPointF(14, 14), 4, 4);
    if (!open)
        slash(p, QRectF(2, 2, 24, 24));
}

// ---- backgrounds --------------------------------------------------------------

void background(QPainter &p, int w, int h, const QColor &top, const QColor &bottom, const QColor &glow)
{
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(QRect(0, 0, w, h), g);
    // The glow goes over the vertical gradient, fading from alpha 60 to 0 of the same colour. At
    // 1280 wide its radius is 576; beyond that the last stop, fully transparent, continues.
    QRadialGradient rg(QPointF(w * 0.5, h * 0.45), w * 0.45);
    QColor inner = glow;
    inner.setAlpha(60);
    QColor outer = glow;
    outer.setAlpha(0);
    rg.setColorAt(0, inner);
    rg.setColorAt(1, outer);
    p.fillRect(QRect(0, 0, w, h), rg);
    p.setPen(QPen(QColor(255, 255, 255, 14), 2));
    // The lines lean right by h, so they have to start at -h: for h 720 the first goes from (-720,
    // 720) to (0, 0). Starting at 0 would leave the upper left corner without stripes.
    for (int x = -h; x < w; x += 48)
        p.drawLine(QPointF(x, h), QPointF(x + h, 0));
}

// n picks the top colour and must be 0, 1 or 2. The background is sized for the 1280 by 800 canvas
// that main() passes.
void saverSlide(QPainter &p, int n)
{
    const int w = 1280;
    const int h = 800;
    const QColor tops[3] = {QColor(0x0b, 0x3d, 0x2e), QColor(0x0d, 0x2c, 0x54), QColor(0x3a, 0x1f, 0x5c)};
    background(p, w, h, tops[n], kBack, kGreen);
    p.setPen(Qt::NoPen);
    if (n == 0) {
        boltBadge(p, {640, 400}, 220);
    } else if (n == 1) {
        // Moves the middle of the face, (150, 150), to (640, 400), the middle of the slide. The
        // shift stays in force, so shapes added after it would move too.
        p.translate(490, 250);
        connectorFace(p, Face::Ccs2, true);
    } else {
        p.setPen(QPen(kLight, 14));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(420, 280, 400, 240), 30, 30);
        p.setPen(Qt::NoPen);
        p.setBrush(kLight);
        p.drawRoundedRect(QRectF(830, 350, 40, 100), 10, 10);
        p.setBrush(kGreen);
        p.drawRoundedRect(QRectF(446, 306, 260, 188), 16, 16);
    }
}

} // namespace

// Exit code 2 means wrong arguments, 1 that some picture was not written, 0 that all were. Images
// and plain shapes need no QGuiApplication; drawing text or using QPixmap here would.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_out + QStringLiteral("/UIimage"));
    QDir().mkpath(g_out + QStringLiteral("/UIsaver"));
    const QString im = QStringLiteral("UIimage");

    const struct {
        const char *prefix;
        Face face;
    } faces[] = {{"gb_", Face::GbT},
                 {"ansi_", Face::Ccs1},
                 {"en_", Face::Ccs2},
                 {"jis_", Face::Chademo},
                 {"jis_nocheck_", Face::ChademoNoCheck},
                 {"nobms_", Face::NoBms},
                 {"shelf_", Face::Shelf}};
    for (const auto &f : faces) {
        // Joins prefix and state, for example gb_connect.png and gb_unconnect.png. Unknown is not
        // in the table, as it has a single picture, gun_nocon.png.
        for (bool on : {true, false})
            draw(im, QString::fromLatin1(f.prefix) + (on ? "connect.png" : "unconnect.png"), 300, 300,
                 [&](QPainter &p) { connectorFace(p, f.face, on); });
    }
    draw(im, QStringLiteral("gun_nocon.png"), 300, 300, [](QPainter &p) { connectorFace(p, Face::Unknown, false); });

    for (const auto &bg : {std::make_pair("home_bg.png", QColor(0x13, 0x22, 0x38)),
                           std::make_pair("shelf_bg.png", QColor(0x15, 0x1f, 0x2c))})
        draw(im, QString::fromLatin1(bg.first), 1280, 720,
             [&](QPainter &p) { background(p, 1280, 720, bg.second, kBack, kAccent); });

    // The plate behind a tile's connector: neutral, so that only the green
    // pulse the screen adds while the gun charges reads as charging.
    draw(im, QStringLiteral("tile_glow.png"), 340, 340, [](QPainter &p) {
        QRadialGradient g(QPointF(170, 150), 180);
        g.setColorAt(0.0, QColor(0x2a, 0x3d, 0x58, 235));
        g.setColorAt(1.0, QColor(0x18, 0x24, 0x35, 235));
        p.setPen(QPen(QColor(0x34, 0x46, 0x5c), 3));
        p.setBrush(g);
        p.drawEllipse(QRectF(6, 6, 328, 328));
    });
    draw(im, QStringLiteral("arrow_left.png"), 56, 96,
         [](QPainter &p) { chevron(p, QRectF(8, 8, 40, 80), true, QColor(230, 237, 243, 200), 8); });
    draw(im, QStringLiteral("arrow_right.png"), 56, 96,
         [](QPainter &p) { chevron(p, QRectF(8, 8, 40, 80), false, QColor(230, 237, 243, 200), 8); });
    draw(im, QStringLiteral("shelf_left.png"), 36, 36,
         [](QPainter &p) { chevron(p, QRectF(6, 4, 24, 28), true, kLight, 5); });
    draw(im, QStringLiteral("shelf_right.png"), 36, 36,
         [](QPainter &p) { chevron(p, QRectF(6, 4, 24, 28), false, kLight, 5); });

    for (bool on : {false, true})
        draw(im, on ? QStringLiteral("dual_on.png") : QStringLiteral("dual_off.png"), 72, 72, [on](QPainter &p) {
            const QColor c = on ? kGreen : kGrey;
            p.setPen(QPen(c, 5));
            p.setBrush(kPanel);
            p.drawEllipse(QPointF(24, 30), 16, 16);
            p.drawEllipse(QPointF(48, 30), 16, 16);
            p.setPen(QPen(c, 5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(24, 46), QPointF(36, 62));
            p.drawLine(QPointF(48, 46), QPointF(36, 62));
        });
    draw(im, QStringLiteral("settings.png"), 60, 60, [](QPainter &p) { gear(p, QPointF(30, 30), 26, kLight); });

    const struct {
        const char *name;
        int kind;
        bool up;
    } nets[] = {{"net_eth_on.png", 0, true},  {"net_eth_off.png", 0, false}, {"net_4g_on.png", 1, true},
                {"net_4g_off.png", 1, false}, {"net_wifi_on.png", 2, true},  {"net_wifi_off.png", 2, false},
                {"net_on.png", 3, true},      {"net_off.png", 3, false}};
    for (const auto &n : nets)
        draw(im, QString::fromLatin1(n.name), 60, 48, [&](QPainter &p) { networkIcon(p, n.kind, n.up); });

    for (int i = 0; i < 2; ++i)
        draw(im, QStringLiteral("modbus%1.png").arg(i + 1), 64, 48, [i](QPainter &p) {
            p.setPen(QPen(i == 0 ? kAccent : kGreen, 5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(10, 16), QPointF(50, 16));
            p.drawLine(QPointF(40, 8), QPointF(52, 16));
            p.drawLine(QPointF(14, 32), QPointF(54, 32));
            p.drawLine(QPointF(12, 32), QPointF(24, 40));
        });
    // Big enough to find with a finger inside a password field.
    draw(im, QStringLiteral("eye_show.png"), 32, 32, [](QPainter &p) {
        // The 32.0 matters: in integers 32 / 28 is 1, and the eye would stay at its 28 units.
        p.scale(32.0 / 28, 32.0 / 28);
        eye(p, true);
    });
    draw(im, QStringLiteral("eye_hide.png"), 32, 32, [](QPainter &p) {
        p.scale(32.0 / 28, 32.0 / 28);
        eye(p, false);
    });

    // In-charge screen: its background with the home mark where the home
    // button lies, the plate behind the battery, the divider and the stop button.
    draw(im, QStringLiteral("incharge_bg.png"), 1280, 720, [](QPainter &p) {
        background(p, 1280, 720, QColor(0x13, 0x22, 0x38), kBack, kAccent);
        p.setPen(QPen(kLight, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPolygonF roof;
        roof << QPointF(1208, 46) << QPointF(1232, 22) << QPointF(1256, 46);
        p.drawPolyline(roof);
        p.drawRect(QRectF(1214, 44, 36, 28));
    });
    draw(im, QStringLiteral("battery_plate.png"), 320, 420, [](QPainter &p) {
        // The glow ends 220 from (160, 230), but the sides are 160 away, where alpha is still
        // about 55; the rounded rectangle cuts it there. The top edge, 230 away, is already
        // transparent.
        QRadialGradient g(QPointF(160, 230), 220);
        g.setColorAt(0.0, QColor(0x2a, 0x3d, 0x58, 200));
        g.setColorAt(1.0, QColor(0x13, 0x22, 0x38, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(0, 0, 320, 420), 24, 24);
    });
    for (bool ocpp : {false, true})
        draw(im, ocpp ? QStringLiteral("incharge_line_ocpp.png") : QStringLiteral("incharge_line.png"), 800, 8,
             [ocpp](QPainter &p) {
                 // Both ends are transparent, so the line fades out to the sides. The fill covers
                 // y 2 to 6 of the 8 high picture.
                 QLinearGradient g(0, 0, 800, 0);
                 g.setColorAt(0.0, QColor(0, 0, 0, 0));
                 g.setColorAt(0.5, ocpp ? kAccent : kGreen);
                 g.setColorAt(1.0, QColor(0, 0, 0, 0));
                 p.fillRect(QRectF(0, 2, 800, 4), g);
             });
    draw(im, QStringLiteral("stop_button.png"), 76, 76, [](QPainter &p) {
        p.setPen(QPen(kLight, 4));
        p.setBrush(kRed);
        p.drawEllipse(QRectF(4, 4, 68, 68));
        p.setPen(Qt::NoPen);
        p.setBrush(kLight);
        p.drawRoundedRect(QRectF(26, 26, 24, 24), 3, 3);
    });

    for (int n = 0; n < 3; ++n)
        draw(QStringLiteral("UIsaver"), QStringLiteral("ZUL_VA%1.png").arg(n + 1), 1280, 800,
             [n](QPainter &p) { saverSlide(p, n); });
    return g_failures == 0 ? 0 : 1;
}
