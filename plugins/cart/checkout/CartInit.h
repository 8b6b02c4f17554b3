// Root object of the cart plugin "korbix": a hidden dialog that makes a new
// checkout dialog at every initialize() and acts on that newest dialog.
#pragma once

#include "CartInterface.h"

#include <QDialog>

class CartDialog;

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

public slots:
    void open() override;

private:
    CartDialog* makeDialog(QWidget* parent);
    // The dialog of the last initialize(); it deletes itself when closed,
    // which leaves this pointer null.
    CartDialog* dialog = nullptr;
};
