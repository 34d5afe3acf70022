// quillmont-draw-icon OUT.png [PIXELS]: draws the window icon, a worksheet with a quill on
// green, at PIXELS by PIXELS (default 128, icon.png's size; the build draws the installed
// theme icons at their sizes). Shapes only, so no fonts and no display are needed.

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <cstdlib>

namespace {

// The drawing is laid out on a 256-unit square and scaled to the image. icon.png has 128
// pixels, because Qt on X11 leaves out window icon sizes whose data exceed the server's
// request limit, which 256 by 256 does under Xvfb.
constexpr int size = 256;
constexpr int default_pixels = 128;
constexpr int max_pixels = 1024;

void draw_background(QPainter &painter)
{
    QLinearGradient green(0, 0, 0, size);
    green.setColorAt(0, QColor(0x2f, 0x8f, 0x5f));
    green.setColorAt(1, QColor(0x17, 0x5c, 0x3b));
    painter.setPen(Qt::NoPen);
    painter.setBrush(green);
    painter.drawRoundedRect(QRectF(8, 8, size - 16, size - 16), 44, 44);
}

// A sheet with a folded corner, a header band and a grid of cells.
void draw_sheet(QPainter &painter)
{
    const QRectF sheet(52, 36, 140, 180);
    const qreal fold = 30;
    QPainterPath outline;
    outline.moveTo(sheet.topLeft());
    outline.lineTo(sheet.right() - fold, sheet.top());
    outline.lineTo(sheet.right(), sheet.top() + fold);
    outline.lineTo(sheet.bottomRight());
    outline.lineTo(sheet.bottomLeft());
    outline.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xfa, 0xfa, 0xf5));
    painter.drawPath(outline);

    QPainterPath corner;
    corner.moveTo(sheet.right() - fold, sheet.top());
    corner.lineTo(sheet.right() - fold, sheet.top() + fold);
    corner.lineTo(sheet.right(), sheet.top() + fold);
    corner.closeSubpath();
    painter.setBrush(QColor(0xc8, 0xd8, 0xcc));
    painter.drawPath(corner);

    const QRectF grid(sheet.left() + 14, sheet.top() + 44, sheet.width() - 28, 120);
    painter.setBrush(QColor(0x9c, 0xd4, 0xb0));
    painter.drawRect(QRectF(grid.left(), grid.top(), grid.width(), 24));
    painter.setPen(QPen(QColor(0x4f, 0x86, 0x66), 3));
    painter.setBrush(Qt::NoBrush);
    for (int row = 0; row <= 5; ++row)
        painter.drawLine(QPointF(grid.left(), grid.top() + row * 24), QPointF(grid.right(), grid.top() + row * 24));
    for (int column = 0; column <= 3; ++column) {
        const qreal x = grid.left() + column * grid.width() / 3;
        painter.drawLine(QPointF(x, grid.top()), QPointF(x, grid.bottom()));
    }
}

// A quill across the lower right corner: a vane of two curves around a shaft, and a nib.
void draw_quill(QPainter &painter)
{
    painter.save();
    painter.translate(170, 170);
    painter.rotate(40);

    QPainterPath vane;
    vane.moveTo(0, -92);
    vane.cubicTo(30, -70, 26, -10, 4, 34);
    vane.lineTo(-4, 34);
    vane.cubicTo(-26, -10, -30, -70, 0, -92);
    QLinearGradient gold(-24, 0, 24, 0);
    gold.setColorAt(0, QColor(0xf6, 0xc3, 0x4a));
    gold.setColorAt(1, QColor(0xe0, 0x8a, 0x1e));
    painter.setPen(QPen(QColor(0x8a, 0x4b, 0x0c), 3));
    painter.setBrush(gold);
    painter.drawPath(vane);

    painter.setPen(QPen(QColor(0x8a, 0x4b, 0x0c), 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(0, -80), QPointF(0, 52));

    QPainterPath nib;
    nib.moveTo(-5, 44);
    nib.lineTo(5, 44);
    nib.lineTo(0, 64);
    nib.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x33, 0x33, 0x33));
    painter.drawPath(nib);
    painter.restore();
}

} // namespace

int main(int argc, char *argv[])
{
    const int pixels = argc == 3 ? std::atoi(argv[2]) : default_pixels;
    if (argc < 2 || argc > 3 || pixels < 1 || pixels > max_pixels) {
        std::fprintf(stderr, "usage: quillmont-draw-icon OUT.png [PIXELS]   (1 to %d, default %d)\n", max_pixels,
                     default_pixels);
        return 2;
    }
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(qreal(pixels) / size, qreal(pixels) / size);
        draw_background(painter);
        draw_sheet(painter);
        draw_quill(painter);
    }
    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "quillmont-draw-icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
