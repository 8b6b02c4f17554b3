// Asks how many pieces of the designed product go to the cart. exec()
// returns the quantity; Cancel, Escape and closing the window return 0.
#pragma once

#include <QDialog>

class Ui_DialogMenge;

class DialogMenge : public QDialog
{
    Q_OBJECT

public:
    // The spin box starts at `menge`, limited to 0 to 99.
    explicit DialogMenge(QWidget* parent = nullptr, int menge = 1);
    ~DialogMenge() override;

public slots:
    void onOKButtonClicked();
    void onCancelButtonClicked();

private:
    Ui_DialogMenge* ui;
};
