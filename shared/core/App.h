// Static helpers shared by all deliverables: image-file filters, picture
// tests, SVG icons, decimal rounding and new order ids.
#pragma once

#include <QIcon>
#include <QSize>
#include <QString>

class QObject;

class App
{
public:
    // Set only by the graphic editor plugin (its workflow and settings
    // objects); null everywhere else.
    static QObject* workflow;
    static QObject* settings;

    // "*.jpg *.JPG *.png *.PNG ... " for every format the image reader
    // supports, each entry followed by one blank.
    static QString supportedImageFormats();
    // Whether the text after the path's last "." (the whole path without a
    // dot) names a readable image format, ignoring case.
    static bool isPictureFile(const QString& path);
    // An icon of one pixmap of `size` rendered from the SVG file at `path`.
    // The third argument has no effect.
    static QIcon GenerateICONfromSVG(const QString& path, const QSize& size, bool = false);
    // floor(x * 10^digits + 0.5) / 10^digits for 0 to 8 digits; other
    // counts are clamped to that range.
    static double Runden(double x, int digits);
    // A new order id: seconds since the epoch followed by 100..999, never
    // one this process handed out before, in the program or a plugin, nor
    // one whose order file exists (OrderIdIssuer).
    static QString GenerateAID();
};
