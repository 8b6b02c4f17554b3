// The order hand-off to the cart and the reopening of a handed-over order.
#include "GraphicWidget.h"

void GraphicWidget::on_WarenkorbButton_clicked()
{
}

void GraphicWidget::SafeToFile(QString, int)
{
}

void GraphicWidget::LoadFromFile(QString)
{
}
