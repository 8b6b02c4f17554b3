// The bar at the top of the main window: "Startseite" on the left, the
// account, price list, cart, orders and help links on the right, then the
// logo. Clicks are reported as keywords for the internal link router.
#pragma once

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

class HeaderBar : public QWidget
{
    Q_OBJECT

public:
    explicit HeaderBar(QWidget* parent = nullptr);

    QToolButton* addLink(const QString& text, const QString& keyword);
    void setCartCount(int count);
    void setLogo(const QString& path);

    QToolButton* cartLink() const { return cartButton; }
    QLabel* logo() const { return logoLabel; }
    QString currentLogoPath() const { return logoPath; }

signals:
    void linkActivated(const QString& keyword);

private:
    QHBoxLayout* layout = nullptr;
    QToolButton* cartButton = nullptr;
    QLabel* logoLabel = nullptr;
    QString logoPath;
};
