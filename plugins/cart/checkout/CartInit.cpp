#include "CartInit.h"

#include "CartDialog.h"

#include <QPointer>

CartInit::CartInit(QWidget*)
    : QDialog(nullptr)
{
}

void CartInit::initialize(QWidget* parent, PreisInterface* preis, bool fortsetzen)
{
    dialog = new CartDialog(parent);
    // A closed dialog deletes itself; forget it then.
    connect(dialog, &QObject::destroyed, this, [this](QObject* gone) {
        if (gone == dialog)
            dialog = nullptr;
    });
    dialog->initialize(parent, preis, fortsetzen);
}

void CartInit::setLastAID(QString aid, QString warengruppe)
{
    if (dialog)
        dialog->setLastAID(aid, warengruppe);
}

QObject* CartInit::getObject()
{
    return dialog;
}

void CartInit::open()
{
    if (dialog)
        dialog->open();
}
