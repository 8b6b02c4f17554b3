// kv_app_artwork: renders the splash picture and the window icon of
// KalvoraV5 from their SVG sources at build time.
//
//   kv_app_artwork <splash.svg> <splash.png> <icon.svg> <icon.ico>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

namespace {

// Stretches the drawing to the whole of size and writes it in the given format. False means an
// unreadable SVG or a failed save, so the caller's message covers both.
bool render(const QString& svg, const QString& target, const QSize& size, const char* format)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return false;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved; until then it is still
        // painting on it.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    return image.save(target, format);
}

} // namespace

// Exits with 2 for a wrong call, 1 for a failed picture and 0 when both are written. The splash
// comes first, so it may already exist when the icon fails.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    // Five counts the program's own name and the four paths.
    if (argc != 5) {
        err << "usage: kv_app_artwork <splash.svg> <splash.png> <icon.svg> <icon.ico>" << Qt::endl;
        return 2;
    }
    if (!render(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), QSize(302, 150), "PNG")) {
        err << "kv_app_artwork: cannot render " << argv[1] << Qt::endl;
        return 1;
    }
    if (!render(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]), QSize(64, 64), "ICO")) {
        err << "kv_app_artwork: cannot render " << argv[3] << Qt::endl;
        return 1;
    }
    return 0;
}
