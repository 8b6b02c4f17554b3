#pragma once

#include <QPair>
#include <QSize>
#include <QSizeF>
#include <QVariantMap>

// How big a canvas's product is in the physical world and at which
// resolutions it is shown and printed; stored under "mode" in a design.
class CanvasModeInfo
{
public:
    enum Mode { NormalProject = 0, ExactSizeProject = 3 };

    CanvasModeInfo() = default;

    // Stored as given; (-1, -1) clears it.
    void setFixedSizeInches(const QSizeF& inches);
    QSizeF fixedSizeInches() const { return m_fixedSizeInches; }
    // Both inch values above 0.
    bool fixedSize() const;
    QSize fixedScreenPixels() const;
    QSize fixedPrinterPixels() const;

    void setScreenDpi(float dpiX, float dpiY);
    QPair<double, double> screenDpi() const;

    // Values of 0 or below keep the old one.
    void setPrintDpi(float dpi);
    float printDpi() const;

    void setPrintLandscape(bool landscape);
    bool printLandscape() const;

    void setProjectMode(Mode mode);
    Mode projectMode() const;

    QVariantMap toMap() const;
    void fromMap(QVariantMap& map);

private:
    QSizeF m_fixedSizeInches = QSizeF(-1, -1);
    double m_screenDpiX = 96;
    double m_screenDpiY = 96;
    float m_printDpi = 300;
    bool m_printLandscape = false;
    Mode m_projectMode = NormalProject;
};
