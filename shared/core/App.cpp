/*
 * Provides stateless helpers for image formats, icons, rounding and order ids. The format helpers
 * both ask Qt's image reader, so their answers depend on the image plugins installed. Order ids
 * come from an issuer shared by the whole process.
 */
#include "App.h"

#include "OrderIdIssuer.h"

#include <QByteArray>
#include <QImageReader>
#include <QList>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <cmath>

QObject* App::workflow = nullptr;
QObject* App::settings = nullptr;

QString App::supportedImageFormats()
{
    static QString extensions;
    // The list is built once and kept; only an empty result is built again.
    if (extensions.isEmpty()) {
        const QList<QByteArray> formats = QImageReader::supportedImageFormats();
        for (const QByteArray& format : formats) {
            const QString f = QString::fromLatin1(format);
            extensions += QStringLiteral("*.") + f + QStringLiteral(" *.") + f.toUpper()
                    + QStringLiteral(" ");
        }
    }
    return extensions;
}

bool App::isPictureFile(const QString& path)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot < 0 ? path : path.mid(dot + 1);
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    for (const QByteArray& format : formats) {
        if (suffix.compare(QString::fromLatin1(format), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QIcon App::GenerateICONfromSVG(const QString& path, const QSize& size, bool)
{
    // Also covers a size where just one side is zero or negative.
    if (size.isEmpty())
        return QIcon();
    QPixmap pixmap(size);
    // A new pixmap has undefined content, so it is cleared before drawing.
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(path);
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        renderer.render(&painter);
    } else {
        // Not an SVG: fall back to the image reader so that raster icons
        // still show instead of an empty square.
        const QPixmap raster(path);
        if (!raster.isNull()) {
            QPainter painter(&pixmap);
            // Stretches the picture over the whole pixmap, whatever its proportions. If it cannot
            // be read either, the icon stays transparent.
            painter.drawPixmap(pixmap.rect(), raster);
        }
    }
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
    return icon;
}

double App::Runden(double x, int digits)
{
    static const double powers[] = {1.0, 10.0, 100.0, 1000.0, 10000.0, 100000.0,
                                    1000000.0, 10000000.0, 100000000.0};
    // Clamping keeps the index inside the nine entries of powers.
    if (digits < 0)
        digits = 0;
    if (digits > 8)
        digits = 8;
    const double p = powers[digits];
    // With one digit, 1.25 gives floor(13.0) / 10 = 1.3, and -1.25 gives floor(-12.0) / 10 = -1.2.
    return std::floor(x * p + 0.5) / p;
}

QString App::GenerateAID()
{
    // One issuer for the program and all its plugins, so that no two orders
    // of this run share an id.
    return OrderIdIssuer::forProcess().next();
}
