// A radio button with a large icon and a word-wrapped rich-text label, so
// that a long two-line label wraps instead of widening its dialog.
#pragma once

#include <QRadioButton>

class ZuschnittRadioButton : public QRadioButton
{
public:
    explicit ZuschnittRadioButton(QWidget* parent = nullptr);
    ~ZuschnittRadioButton() override = default;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Width of the style's radio indicator.
    int indicatorWidth() const;
    // Where the text column begins: icon + indicator + 20.
    int leadingWidth() const;
    // Height of the label laid out at the given text width (at least 1).
    int textHeightForWidth(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
