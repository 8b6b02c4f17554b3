#include "CartInit.h"

#include "AccountForms.h"
#include "CartDialog.h"
#include "SettingsGroupNames.h"
#include "TransferOwner.h"

CartInit::CartInit(QWidget*)
    : QDialog(nullptr)
    , owner(new TransferOwner(this))
{
    // The settings groups the cart writes: the customer's account and
    // addresses, the shipping and the payment chosen at the checkout.
    AccountForms::nameSettingsGroups();
    kvsettings::nameGroup(QStringLiteral("Versand"), tr("die Versandart"));
    kvsettings::nameGroup(QStringLiteral("PaypalPayment"), tr("die Zahlungsart"));
    kvsettings::nameGroup(QStringLiteral("SofortPayment"), tr("die Zahlungsart"));
}

void CartInit::initialize(QWidget* parent, PreisInterface* preis, bool fortsetzen)
{
    owner->setContext(parent, preis);
    // One cart at a time: a cart that is open (also one opened on the
    // settle of the transfer) is the one the customer gets.
    reused = dialog && dialog->isVisible();
    if (reused) {
        dialog->raise();
        dialog->activateWindow();
        return;
    }
    dialog = new CartDialog(parent, owner);
    // A closed dialog deletes itself; forget it then.
    connect(dialog, &QObject::destroyed, this, [this](QObject* gone) {
        if (gone == dialog)
            dialog = nullptr;
    });
    dialog->initialize(parent, preis, fortsetzen);
}

QObject* CartInit::settleUnsettled(QWidget* parent, PreisInterface* preis, bool cancelChosen)
{
    owner->setContext(parent, preis);
    return owner->settleWithoutPage(cancelChosen) ? owner : nullptr;
}

CartUnsettled CartInit::unsettled()
{
    return owner->holding();
}

bool CartInit::answerUnsettled(QWidget* parent, PreisInterface* preis, QString aid, bool cancel)
{
    owner->setContext(parent, preis);
    return owner->answerStart(aid, cancel);
}

QObject* CartInit::unsettledOwner()
{
    return owner;
}

bool CartInit::offerSetAside(QWidget* parent, PreisInterface* preis)
{
    owner->setContext(parent, preis);
    return owner->offerSetAside();
}

void CartInit::setLastAID(QString aid, QString warengruppe)
{
    // The open cart keeps the order it was opened with.
    if (dialog && !reused)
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
