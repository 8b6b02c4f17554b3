// A one-line label that may get narrower than its text: it then shows the
// text elided (at the right, or where elideMode says) and the whole text as
// its tool tip. text() stays the whole text. The cart's entry rows use it
// for their names, the photo-book page for the cover picture's path.
#pragma once

#include <QLabel>

class ElidingLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(Qt::TextElideMode elideMode READ elideMode WRITE setElideMode)

public:
    explicit ElidingLabel(QWidget* parent = nullptr);
    ElidingLabel(const QString& text, QWidget* parent);

    // Where the text loses its letters when the label is too narrow:
    // Qt::ElideRight (the default) or, for paths, Qt::ElideMiddle, which
    // keeps the beginning and the file name.
    Qt::TextElideMode elideMode() const;
    void setElideMode(Qt::TextElideMode mode);

    // As narrow as the ellipsis; the layout gives the label its whole
    // width (sizeHint) where there is room.
    QSize minimumSizeHint() const override;
    // Whether the label is too narrow for its text.
    bool isElided() const;
    // The text as the label shows it at its present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QRect textRoom() const;
    void updateToolTip();

    Qt::TextElideMode mode = Qt::ElideRight;
};
