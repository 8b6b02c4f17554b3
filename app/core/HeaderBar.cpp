/*
 * Builds a fixed-height row of text links and a logo and turns each click into linkActivated with
 * the link's keyword. The constructor creates the layout first, because addLink appends to it, and
 * keeps the cart's button so that setCartCount can change its text later. setLogo can be called
 * again at any time and replaces the picture in the label.
 */
#include "HeaderBar.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QToolButton>

#include <cmath>
#include <algorithm>

HeaderBar::HeaderBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("headerBar"));
    setFixedHeight(46);
    // A QWidget subclass paints its style sheet background only with this attribute; without it
    // the #headerBar rule would have no effect.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral(
        "#headerBar { background: palette(window); }"
        "QToolButton#headerLink { border: none; background: transparent; color: #2e9bd6; "
        "font-family: Verdana, Geneva, sans-serif; font-size: 14px; padding: 4px 8px; }"
        "QToolButton#headerLink:hover { color: #f59d0e; }"
        "QToolButton#headerLink:pressed { color: #d9820a; }"));

    layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 0, 14, 0);
    layout->setSpacing(2);

    addLink(tr("Startseite"), QStringLiteral("startseite"));
    // Takes up the spare width, which pushes all that is added after it to the right edge.
    layout->addStretch(1);
    addLink(tr("Meine Daten"), QStringLiteral("benutzer"));
    addLink(tr("Preisliste"), QStringLiteral("preise"));
    cartButton = addLink(tr("Warenkorb"), QStringLiteral("warenkorb"));
    addLink(tr("Aufträge"), QStringLiteral("history"));
    addLink(tr("Hilfe"), QStringLiteral("hilfe"));
    layout->addSpacing(10);

    logoLabel = new QLabel(this);
    logoLabel->setFixedHeight(30);
    logoLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(logoLabel);
}

// Appends at the end of the row, so the order of calls is the order on screen, and a link added
// after construction stands right of the logo. The shared object name is what the style sheet's
// link rules match.
QToolButton* HeaderBar::addLink(const QString& text, const QString& keyword)
{
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("headerLink"));
    button->setText(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    connect(button, &QToolButton::clicked, this, [this, keyword]() { emit linkActivated(keyword); });
    layout->addWidget(button);
    return button;
}

void HeaderBar::setCartCount(int count)
{
    if (!cartButton)
        return;
    // Zero and negative counts show the bare word; 3 gives "Warenkorb (3)".
    if (count < 1)
        cartButton->setText(tr("Warenkorb"));
    else
        cartButton->setText(tr("Warenkorb (%1)").arg(count));
}

// Draws an SVG directly at the screen's resolution and scales other pictures to it, both 30
// logical pixels high. An SVG that cannot be drawn gets a second try as an ordinary picture. The
// path is kept even when nothing can be shown.
void HeaderBar::setLogo(const QString& path)
{
    logoPath = path;
    const qreal r = devicePixelRatioF();
    QPixmap logo;

    if (QFileInfo(path).suffix().compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0) {
        QSvgRenderer renderer(path);
        if (renderer.isValid()) {
            qreal w = renderer.viewBoxF().width();
            qreal h = renderer.viewBoxF().height();
            // An SVG without a usable view box is measured by its default size.
            if (w <= 0 || h <= 0) {
                w = renderer.defaultSize().width();
                h = renderer.defaultSize().height();
            }
            // Keeps the proportions at height 30: a 200 x 50 view box gives lw = 120. At a pixel
            // ratio of 1.5 the image is then 180 x 45 device pixels. The lower bound of 1 prevents
            // a division by zero.
            const int lw = int(std::lround(w * 30.0 / std::max<qreal>(h, 1.0)));
            QImage image(int(std::lround(lw * r)), int(std::lround(30 * r)), QImage::Format_ARGB32_Premultiplied);
            // Set before painting, so that the painter below works in logical units and the 120 x
            // 30 rectangle fills the image.
            image.setDevicePixelRatio(r);
            image.fill(Qt::transparent);
            {
                QPainter painter(&image);
                painter.setRenderHint(QPainter::Antialiasing, true);
                painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
                renderer.render(&painter, QRectF(0, 0, lw, 30));
            }
            logo = QPixmap::fromImage(image);
        }
    }
    if (logo.isNull() && QFileInfo::exists(path)) {
        QPixmap picture;
        if (picture.load(path)) {
            logo = picture.scaledToHeight(int(std::lround(30 * r)), Qt::SmoothTransformation);
            logo.setDevicePixelRatio(r);
        }
    }

    if (logo.isNull()) {
        logoLabel->clear();
        return;
    }
    logoLabel->setPixmap(logo);
    // A pixmap's width counts device pixels, so it is divided back: 180 / 1.5 = 120.
    logoLabel->setFixedWidth(int(std::lround(logo.width() / r)));
}
