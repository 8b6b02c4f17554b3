#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

class QTimer;

// A titled group of controls in the editor's side panels: its title centred
// at the top, optional one-pixel side borders and a glow under the title
// while the mouse is over it. It stays at least as wide as its title and can
// be collapsed to zero width. A group is hidden until its first design run,
// which a title, collapse() or expand() schedule.
class GroupBoxWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle)
    Q_PROPERTY(int borderFlags READ borderFlags WRITE setBorderFlags)
    Q_PROPERTY(bool checkable READ isCheckable WRITE setCheckable)
    Q_PROPERTY(int fixedWidth READ minimumWidth WRITE setFixedWidth)
    Q_PROPERTY(double cAnim READ checkValue WRITE setCAnim)
    Q_PROPERTY(double hAnim READ hoverValue WRITE setHAnim)

public:
    enum BorderFlag { LeftBorder = 1, RightBorder = 2 };

    explicit GroupBoxWidget(QWidget* parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    QFont titleFont() const { return m_titleFont; }

    void collapse();
    void expand();
    bool isCollapsed() const { return m_collapsed; }

    int borderFlags() const { return m_borderFlags; }
    void setBorderFlags(int flags);

    // A group is never checkable; the property exists for the forms.
    bool isCheckable() const { return false; }
    void setCheckable(bool) {}

    double checkValue() const { return m_checkValue; }
    void setCAnim(double value);
    double hoverValue() const { return m_hoverValue; }
    void setHAnim(double value);

    // The larger of the title's advance plus 12 and the size hint's width.
    int designWidth() const;

signals:
    void toggled(bool on);

public slots:
    void slotAnimateDesign();
    void slotFinalizeDesign();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateDesign();

    QString m_title;
    QFont m_titleFont;
    bool m_collapsed = false;
    int m_borderFlags = 0;
    double m_checkValue = 1.0;
    double m_hoverValue = 0.0;
    QTimer* m_designTimer = nullptr;
};
