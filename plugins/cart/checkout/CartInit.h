// Root object of the cart plugin "korbix": a hidden dialog that makes the
// checkout dialog at an opening of the cart and acts on it, and that holds
// the program's one transfer owner (the cart's transfer and an unsettled
// order of before), which outlives every cart window.
#pragma once

#include "CartInterface.h"

#include <QDialog>

class CartDialog;
class TransferOwner;

class CartInit : public QDialog, public CartInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID CartInterface_iid FILE "korbix.json")
    Q_INTERFACES(CartInterface)

public:
    explicit CartInit(QWidget* parent = nullptr);

    void initialize(QWidget* parent, PreisInterface* preis, bool fortsetzen) override;
    void setLastAID(QString aid, QString warengruppe) override;
    QObject* getObject() override;
    QObject* settleUnsettled(QWidget* parent, PreisInterface* preis, bool cancelChosen) override;
    CartUnsettled unsettled() override;
    bool answerUnsettled(QWidget* parent, PreisInterface* preis, QString aid, bool cancel) override;
    QObject* unsettledOwner() override;
    bool offerSetAside(QWidget* parent, PreisInterface* preis) override;

public slots:
    void open() override;

private:
    TransferOwner* owner;
    // The dialog of the last initialize(); it deletes itself when closed,
    // which leaves this pointer null.
    CartDialog* dialog = nullptr;
    // The last initialize() found the cart open and made none.
    bool reused = false;
};
