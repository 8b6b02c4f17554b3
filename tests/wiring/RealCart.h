// The real cart as the main-window tests see it: the dialog of its last
// opening, loaded from the program's plugin folder, and the titles of the
// entries it lists.
#pragma once

#include "BuildPaths.h"
#include "CartInterface.h"

#include <QDialog>
#include <QLineEdit>
#include <QPluginLoader>
#include <QStringList>

namespace realcart {

// The cart dialog of the last opening, null when none is open.
inline QDialog* cartDialog()
{
    QPluginLoader loader(kvbuild::pluginDir() + QStringLiteral("/korbix"));
    auto* root = qobject_cast<CartInterface*>(loader.instance());
    return root ? qobject_cast<QDialog*>(root->getObject()) : nullptr;
}

// The titles of the entries the cart lists, in order.
inline QStringList listedTitles(QDialog* dialog)
{
    QStringList titles;
    for (QWidget* widget : dialog->findChildren<QWidget*>()) {
        if (!widget->inherits("OrderItemWidget"))
            continue;
        if (auto* title = widget->findChild<QLineEdit*>(QStringLiteral("lineEdit")))
            titles << title->text();
    }
    return titles;
}

} // namespace realcart
