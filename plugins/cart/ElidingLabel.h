// A one-line label of a cart entry's row that may get narrower than its
// text: it then shows the text elided at the right and the whole text as
// its tool tip. text() stays the whole text.
#pragma once

#include <QLabel>

class ElidingLabel : public QLabel
{
    Q_OBJECT

public:
    ElidingLabel(const QString& text, QWidget* parent);

    // As narrow as the ellipsis; the layout gives the label its whole
    // width (sizeHint) where there is room.
    QSize minimumSizeHint() const override;
    // Whether the label is too narrow for its text.
    bool isElided() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateToolTip();
};
