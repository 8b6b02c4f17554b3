// The small wait dialog of the print-order and photo-book pages.
#pragma once

#include <QDialog>

namespace Ui { class DialogProgress; }

class DialogProgress : public QDialog
{
    Q_OBJECT
public:
    explicit DialogProgress(QWidget* parent = nullptr);
    ~DialogProgress() override;

private:
    Ui::DialogProgress* ui;
};
