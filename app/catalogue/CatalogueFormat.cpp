/*
 * Formats money amounts in German style and places dialogs over the main window's central area,
 * which is looked up by object name.
 */
#include "CatalogueFormat.h"

#include <QLocale>
#include <QWidget>

namespace CatalogueFormat {

QString amount(double value)
{
    static const QLocale german(QLocale::German, QLocale::AnyScript, QLocale::AnyTerritory);
    return german.toString(value, 'f', 2);
}

QWidget* findCentralWidget(QWidget* parent)
{
    if (!parent)
        return nullptr;
    const QString name = QStringLiteral("centralWidget");
    if (parent->objectName() == QLatin1String("MainWindow")) {
        if (QWidget* central = parent->findChild<QWidget*>(name))
            return central;
    }
    // The loop stops before a widget without a parent, so a top-level window is not returned even
    // if it bears the name.
    for (QWidget* w = parent; w && w->parentWidget(); w = w->parentWidget()) {
        if (w->objectName() == name)
            return w;
    }
    return nullptr;
}

void placeOverCentralWidget(QWidget* dialog, QWidget* parent)
{
    QWidget* central = findCentralWidget(parent);
    if (!central) {
        dialog->resize(800, 600);
    } else {
        const int w = central->width();
        const int h = central->height();
        dialog->resize(int(w * 0.95), int(h * 0.95));
        // The central area's own top-left corner on the screen.
        const QPoint origin = central->mapToGlobal(QPoint(0, 0));
        // Uses the size the dialog really took, since its minimum size can exceed the request.
        // Over 1000 x 700 it becomes 950 x 665, offset by 25 and 18.
        dialog->move(origin + QPoint(w / 2 - dialog->width() / 2, h / 2 - dialog->height() / 2));
    }
    dialog->setFixedSize(dialog->size());
}

} // namespace CatalogueFormat
