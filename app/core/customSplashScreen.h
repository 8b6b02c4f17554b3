// The splash screen shown while the main window is built, with one status
// line drawn in a fixed rectangle.
#pragma once

#include <QColor>
#include <QRect>
#include <QSplashScreen>
#include <QString>

class customSplashScreen : public QSplashScreen
{
public:
    explicit customSplashScreen(const QPixmap& pixmap);
    ~customSplashScreen() override = default;

    void setMessageRect(QRect rect, int alignment = Qt::AlignLeft);
    void showStatusMessage(const QString& text, const QColor& color = Qt::black);

    QString statusText() const { return message; }

protected:
    void drawContents(QPainter* painter) override;

private:
    QString message;
    int alignment = Qt::AlignLeft;
    QColor color;
    QRect messageRect;
};
