#include "CartInit.h"

#include "CartDialog.h"

#include <QPointer>

CartInit::CartInit(QWidget*)
    : QDialog(nullptr)
{
}

CartDialog* CartInit::makeDialog(QWidget* parent)
{
    dialog = new CartDialog(parent);
    // A closed dialog deletes itself; forget it then.
    connect(dialog, &QObject::destroyed, this, [this](QObject* gone) {
        if (gone == dialog)
            dialog = nullptr;
    });
    return dialog;
}

void CartInit::initialize(QWidget* parent, PreisInterface* preis, bool fortsetzen)
{
    // A transfer being settled without the page has one owner: the cart
    // opens on it and starts nothing of its own.
    if (dialog && dialog->settlingWithoutPage()) {
        dialog->attend();
        return;
    }
    makeDialog(parent)->initialize(parent, preis, fortsetzen);
}

QObject* CartInit::settleUnsettled(QWidget* parent, PreisInterface* preis, bool cancelChosen)
{
    if (dialog)
        return nullptr;
    CartDialog* settling = makeDialog(parent);
    settling->settleWithoutPage(cancelChosen);
    settling->initialize(parent, preis, true);
    return dialog;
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
