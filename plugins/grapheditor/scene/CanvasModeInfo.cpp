/*
 * Multiplies a product size in inches by the screen or print resolution to get pixel sizes, and
 * carries size, resolutions, orientation and project mode to and from a variant map. Both pixel
 * sizes are worked out on each call from the same inches, so a changed resolution needs no further
 * update. toMap() leaves out the size and print groups when they would add nothing, and fromMap()
 * keeps the object's current values for a group it does not find.
 */
#include "CanvasModeInfo.h"

void CanvasModeInfo::setFixedSizeInches(const QSizeF& inches)
{
    m_fixedSizeInches = inches;
}

bool CanvasModeInfo::fixedSize() const
{
    return m_fixedSizeInches.width() > 0 && m_fixedSizeInches.height() > 0;
}

// Meaningful only while fixedSize() holds: the cleared size (-1, -1) would give negative pixels.
// Fractions are cut, not rounded: 8.27 inches at 96 dpi make 793.92, so 793 pixels.
QSize CanvasModeInfo::fixedScreenPixels() const
{
    return QSize(int(m_fixedSizeInches.width() * m_screenDpiX), int(m_fixedSizeInches.height() * m_screenDpiY));
}

QSize CanvasModeInfo::fixedPrinterPixels() const
{
    const double dpi = double(m_printDpi);
    return QSize(int(m_fixedSizeInches.width() * dpi), int(m_fixedSizeInches.height() * dpi));
}

void CanvasModeInfo::setScreenDpi(float dpiX, float dpiY)
{
    m_screenDpiX = double(dpiX);
    m_screenDpiY = double(dpiY);
}

QPair<double, double> CanvasModeInfo::screenDpi() const
{
    return qMakePair(m_screenDpiX, m_screenDpiY);
}

void CanvasModeInfo::setPrintDpi(float dpi)
{
    if (dpi > 0)
        m_printDpi = dpi;
}

float CanvasModeInfo::printDpi() const
{
    return m_printDpi;
}

void CanvasModeInfo::setPrintLandscape(bool landscape)
{
    m_printLandscape = landscape;
}

bool CanvasModeInfo::printLandscape() const
{
    return m_printLandscape;
}

void CanvasModeInfo::setProjectMode(Mode mode)
{
    m_projectMode = mode;
}

CanvasModeInfo::Mode CanvasModeInfo::projectMode() const
{
    return m_projectMode;
}

QVariantMap CanvasModeInfo::toMap() const
{
    QVariantMap map;
    map.insert(QStringLiteral("id"), int(m_projectMode));
    if (fixedSize()) {
        QVariantMap size;
        size.insert(QStringLiteral("w"), m_fixedSizeInches.width());
        size.insert(QStringLiteral("h"), m_fixedSizeInches.height());
        size.insert(QStringLiteral("dpiX"), m_screenDpiX);
        size.insert(QStringLiteral("dpiY"), m_screenDpiY);
        map.insert(QStringLiteral("size"), size);
    }
    // Left out at 300 dpi without landscape, the values a new object starts with.
    if (m_printDpi != 300.0f || m_printLandscape) {
        QVariantMap print;
        print.insert(QStringLiteral("dpi"), m_printDpi);
        print.insert(QStringLiteral("landscape"), m_printLandscape);
        map.insert(QStringLiteral("print"), print);
    }
    return map;
}

void CanvasModeInfo::fromMap(QVariantMap& map)
{
    const QVariant sizeValue = map.value(QStringLiteral("size"));
    if (sizeValue.isValid()) {
        const QVariantMap size = sizeValue.toMap();
        const float w = size.value(QStringLiteral("w")).toFloat();
        const float h = size.value(QStringLiteral("h")).toFloat();
        m_fixedSizeInches = QSizeF(double(w), double(h));
        const float dpiX = size.value(QStringLiteral("dpiX")).toFloat();
        const float dpiY = size.value(QStringLiteral("dpiY")).toFloat();
        // A size stored without its resolution reads as 0 here and so keeps the current screen
        // resolution.
        if (dpiX > 1.0f && dpiY > 1.0f)
            setScreenDpi(dpiX, dpiY);
    }
    const QVariant printValue = map.value(QStringLiteral("print"));
    if (printValue.isValid()) {
        const QVariantMap print = printValue.toMap();
        m_printDpi = float(print.value(QStringLiteral("dpi")).toDouble());
        m_printLandscape = print.value(QStringLiteral("landscape")).toInt() != 0;
    }
    // A missing "id" reads as 0, which is NormalProject.
    m_projectMode = Mode(map.value(QStringLiteral("id")).toInt());
}
